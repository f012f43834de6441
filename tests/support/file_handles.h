// File handles made scarce for a test: a few spare ones, or none at all.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

// Leaves a test exactly `spare` more file handles: the limit of open files
// is lowered to the lowest free descriptor after `spare` are held, and
// those are then given back. Both are restored when it goes out of scope.
class SpareFileHandles {
public:
    explicit SpareFileHandles(int spare) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        std::vector<int> given;
        for (int i = 0; i <= spare; ++i) {
            given.push_back(::dup(0));
            if (given.back() < 0) throw std::runtime_error("dup failed");
        }
        const int lowest = given.back();
        given.pop_back();
        ::close(lowest);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowest);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd : given) ::close(fd);
    }
    ~SpareFileHandles() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    SpareFileHandles(const SpareFileHandles&) = delete;
    SpareFileHandles& operator=(const SpareFileHandles&) = delete;

private:
    rlimit saved_{};
};

// Lowers the limit of open files so that no descriptor is left, and
// restores it when it goes out of scope. Free descriptors below `above`
// are taken first, so that closing one of those open now makes room.
class NoFileHandles {
public:
    explicit NoFileHandles(int above = 0) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int lowest = ::dup(0);
        while (lowest >= 0 && lowest < above) {
            held_.push_back(lowest);
            lowest = ::dup(0);
        }
        if (lowest < 0) throw std::runtime_error("dup failed");
        ::close(lowest);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowest);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoFileHandles() {
        ::setrlimit(RLIMIT_NOFILE, &saved_);
        for (int fd : held_) ::close(fd);
    }
    NoFileHandles(const NoFileHandles&) = delete;
    NoFileHandles& operator=(const NoFileHandles&) = delete;

private:
    rlimit saved_{};
    std::vector<int> held_;
};
