// A small tmpfs of a test's own, mounted at `path` (made for it) for one
// test and unmounted with it, and a way to fill it: a disk that runs full
// while the program writes. Mounting needs root; the reason says why it
// could not be had (the test then uses REQUIRE_OR_SKIP).
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& path, const std::string& size = "512k") : path_(path) {
        if (::geteuid() != 0) {
            reason_ = "not running as root";
            return;
        }
        if (::mkdir(path.c_str(), 0755) != 0 ||
            ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
            reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

    // Bytes still free.
    long long freeBytes() const {
        struct statvfs vfs {};
        if (::statvfs(path_.c_str(), &vfs) != 0) return -1;
        return static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
    }
    // Takes all but `leave` bytes of the free space into the file "filler";
    // false when that fails.
    bool fill(long long leave = 0) const {
        const long long take = freeBytes() - leave;
        if (take <= 0) return take == 0;
        const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) return false;
        const bool ok = ::posix_fallocate(fd, 0, static_cast<off_t>(take)) == 0;
        ::close(fd);
        return ok;
    }
    // The space back.
    bool empty() const { return ::unlink((path_ + "/filler").c_str()) == 0; }

private:
    std::string path_;
    std::string reason_;
    bool mounted_ = false;
};
