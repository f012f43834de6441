#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
std::string cname(std::string_view name) { return std::string(name); }
}  // namespace

bool DataDir::openPath(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

DataDir::~DataDir() {
    if (fd_ >= 0) ::close(fd_);
}

int DataDir::open(std::string_view name, int flags, int mode) const {
    return ::openat(fd_, cname(name).c_str(), flags | O_CLOEXEC, mode);
}

bool DataDir::renameNoReplace(std::string_view from, std::string_view to) const {
    std::string f = cname(from), t = cname(to);
#ifdef SYS_renameat2
    long r = ::syscall(SYS_renameat2, fd_, f.c_str(), fd_, t.c_str(), 1u /* RENAME_NOREPLACE */);
    if (r == 0) return true;
    if (errno != ENOSYS && errno != EINVAL) return false;
#endif
    // Filesystems without renameat2: link the new name (fails when it
    // exists), then drop the old one.
    if (::linkat(fd_, f.c_str(), fd_, t.c_str(), 0) != 0) return false;
    return ::unlinkat(fd_, f.c_str(), 0) == 0;
}

bool DataDir::remove(std::string_view name) const { return ::unlinkat(fd_, cname(name).c_str(), 0) == 0; }

bool DataDir::exists(std::string_view name) const {
    struct stat sb {};
    return ::fstatat(fd_, cname(name).c_str(), &sb, 0) == 0;
}

int DataDir::mkdir(std::string_view name) const {
    return ::mkdirat(fd_, cname(name).c_str(), 0755) == 0 ? 0 : errno;
}

bool writeAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
