#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// A name as the system calls take it, NUL-terminated on the stack: files are
// opened for every frame the spy and the mail store handle, so no call may
// reach for the heap. A name too long for the buffer fails with ENAMETOOLONG
// (the empty string, which every call refuses).
class CName {
public:
    explicit CName(std::string_view name) {
        if (name.size() >= sizeof buf_ || name.find('\0') != std::string_view::npos) {
            errno = name.size() >= sizeof buf_ ? ENAMETOOLONG : ENOENT;
            buf_[0] = '\0';
            ok_ = false;
            return;
        }
        std::memcpy(buf_, name.data(), name.size());
        buf_[name.size()] = '\0';
    }
    const char* c_str() const { return buf_; }
    bool ok() const { return ok_; }

private:
    char buf_[PATH_MAX];
    bool ok_ = true;
};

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
    CName n(name);
    if (!n.ok()) return -1;
    return ::openat(fd_, n.c_str(), flags | O_CLOEXEC, mode);
}

bool DataDir::renameNoReplace(std::string_view from, std::string_view to) const {
    CName f(from), t(to);
    if (!f.ok() || !t.ok()) return false;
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

bool DataDir::renameReplace(std::string_view from, std::string_view to) const {
    CName f(from), t(to);
    return f.ok() && t.ok() && ::renameat(fd_, f.c_str(), fd_, t.c_str()) == 0;
}

bool DataDir::remove(std::string_view name) const {
    CName n(name);
    return n.ok() && ::unlinkat(fd_, n.c_str(), 0) == 0;
}

bool DataDir::exists(std::string_view name) const {
    struct stat sb {};
    return stat(name, sb);
}

bool DataDir::stat(std::string_view name, struct stat& sb) const {
    CName n(name);
    return n.ok() && ::fstatat(fd_, n.c_str(), &sb, 0) == 0;
}

int DataDir::mkdir(std::string_view name) const {
    CName n(name);
    if (!n.ok()) return errno;
    return ::mkdirat(fd_, n.c_str(), 0755) == 0 ? 0 : errno;
}

int DataDir::syncDirectoryOf(std::string_view name) const {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return ::fsync(fd_) == 0 ? 0 : errno;
    const int fd = open(name.substr(0, slash), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

std::size_t writeUpTo(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (w == 0) {
            errno = EIO;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    return done;
}

bool writeAll(int fd, const void* data, std::size_t n) { return writeUpTo(fd, data, n) == n; }

int replaceWhole(const DataDir& dir, std::string_view name, std::string_view temp, const void* bytes,
                 std::size_t n, FileWriter* writer) {
    const int fd = dir.open(temp, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return errno;
    int error = 0;
    const bool written = writer ? writer->write(fd, bytes, n) : writeAll(fd, bytes, n);
    if (!written) error = errno ? errno : EIO;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && !dir.renameReplace(temp, name)) error = errno;
    if (error != 0) {
        dir.remove(temp);
        return error;
    }
    return dir.syncDirectoryOf(name);
}

MakeDirectoryResult makeDirectory(const DataDir& dir, std::string_view path) {
    if (path.empty() || path.front() == '/') return MakeDirectoryResult::Failed;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (path.substr(start, slash - start) == "..") return MakeDirectoryResult::Failed;
        start = slash + 1;
    }
    int err = dir.mkdir(path);
    if (err == 0) return MakeDirectoryResult::Created;
    return err == EEXIST ? MakeDirectoryResult::AlreadyPresent : MakeDirectoryResult::Failed;
}
