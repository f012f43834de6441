// Leaves a test exactly `spare` more file handles: the limit of open files
// is lowered to the lowest free descriptor after `spare` are held, and
// those are then given back. Both are restored when it goes out of scope.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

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
