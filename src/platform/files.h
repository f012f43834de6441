// Files below the data directory (--dir), with the DOS semantics callers
// rely on: names use '/', rename never overwrites (renameReplace is the one
// that does, for a file written whole under a temporary name), and making
// an existing directory reports that it is already there.
//
// What must survive a crash or a power loss is written whole or not at all
// (replaceWhole): under a temporary name, flushed to the disk, renamed into
// place, and the directory flushed too.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

// Every file is opened with 64-bit offsets, on 32-bit boards too (the build
// sets _FILE_OFFSET_BITS=64): files past 2 GiB stay writable.
static_assert(sizeof(off_t) == 8, "64-bit file offsets");

class DataDir {
public:
    DataDir() = default;
    // Opens the directory; false (errno set) when it cannot be opened.
    bool openPath(const std::string& path);
    ~DataDir();
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // open(2) relative to the data directory; -1 and errno on failure.
    int open(std::string_view name, int flags, int mode = 0644) const;
    // Rename that fails (EEXIST) when the target exists.
    bool renameNoReplace(std::string_view from, std::string_view to) const;
    // Rename that puts `from` in the place of an existing target at once:
    // the target is the old file or the new one, never neither.
    bool renameReplace(std::string_view from, std::string_view to) const;
    bool remove(std::string_view name) const;
    bool exists(std::string_view name) const;
    // stat(2) of a name below the directory; false and errno on failure.
    bool stat(std::string_view name, struct stat& sb) const;
    // mkdir(2): 0 on success, else errno.
    int mkdir(std::string_view name) const;
    // Flushes the directory that holds `name` (the part before its last
    // '/'; the data directory itself for a bare name) to the disk, so that
    // a file renamed or made there is found after a power loss; 0 or errno.
    int syncDirectoryOf(std::string_view name) const;

private:
    int fd_ = -1;
    std::string path_;
};

// What makeDirectory reports.
enum class MakeDirectoryResult {
    AlreadyPresent = 0,  // a directory or file of that name exists
    Created = 1,
    Failed = 100,  // any other failure
};

// Makes one directory level below the data directory. An absolute path or a
// ".." step fails, so that a name taken from the air stays below the data
// directory.
MakeDirectoryResult makeDirectory(const DataDir& dir, std::string_view path);

// Where file writes go: the system's, or a test's stand-in that fails like a
// full disk.
class FileWriter {
public:
    virtual ~FileWriter() = default;
    // Writes all n bytes at the file's position; false (errno set) otherwise.
    virtual bool write(int fd, const void* data, std::size_t n) = 0;
};

// Writes all bytes to fd (retrying short writes); false with errno on failure.
bool writeAll(int fd, const void* data, std::size_t n);
// Writes as much of the n bytes as the file takes, retrying short writes:
// the count written, fewer than n (errno set) when a write failed.
std::size_t writeUpTo(int fd, const void* data, std::size_t n);

// Puts `bytes` in the place of `name` whole: they are written under `temp`
// (through `writer`, the system's when null), flushed to the disk, renamed
// over `name`, and the directory is flushed, so that after a crash or a power
// loss `name` holds either its old bytes or the new ones. 0, or the errno of
// the step that failed: the temporary file is then removed and `name` keeps
// its old bytes (when only the flush of the directory fails, the new bytes
// are in place but may not survive a power loss).
int replaceWhole(const DataDir& dir, std::string_view name, std::string_view temp, const void* bytes,
                 std::size_t n, FileWriter* writer = nullptr);
