// What a running program holds and has used, read from /proc, for tests
// that keep it running under load or faults: resident memory, open
// descriptors, processor time; and the program found by its arguments.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

struct ProcessStats {
    long rssKb = -1;       // VmRSS
    int descriptors = -1;  // entries of /proc/PID/fd
    // Of them, the store's files kept open between frames, which come and go
    // with the traffic: a broadcast file's data file while it is received
    // (at most three) and the spy file being written (at most one).
    int storeFiles = 0;
    std::string files;       // what each names, one a line (for messages)
    double cpuSeconds = -1;  // user and system time
};

inline ProcessStats processStats(pid_t pid) {
    ProcessStats s;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
    if (DIR* d = ::opendir((proc + "/fd").c_str())) {
        s.descriptors = 0;
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            ++s.descriptors;
            char target[4096];
            const ssize_t n = ::readlink((proc + "/fd/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) {
                --s.descriptors;  // closed again while it was looked at
                continue;
            }
            const std::string_view named(target, static_cast<std::size_t>(n));
            if (named.ends_with(".$DT") || named.find("/SPY/") != std::string_view::npos) ++s.storeFiles;
            s.files += std::string(e->d_name) + " " + std::string(named) + "\n";
        }
        ::closedir(d);
    }
    // Fields 14 and 15 of /proc/PID/stat, counted after the command's ")".
    std::ifstream statFile(proc + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::strtol(f.c_str(), nullptr, 10);
            if (i == 15) stime = std::strtol(f.c_str(), nullptr, 10);
        }
        s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return s;
}

// The process running `binary` with `argument` among its arguments (the
// program started through a shell or a wrapper); -1 when there is none.
inline pid_t findProgram(const std::string& binary, const std::string& argument) {
    pid_t found = -1;
    DIR* d = ::opendir("/proc");
    if (!d) return found;
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::string(e->d_name) + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.rfind(binary + '\0', 0) != 0) continue;
        if (cmdline.find('\0' + argument + '\0') != std::string::npos) found = pid;
    }
    ::closedir(d);
    return found;
}

// Quick in make test; with VESKTERM_LONG_RUNS=1 (make faults-long) the
// runs a station sees: minutes of traffic, an hour of silence.
inline bool longRuns() {
    const char* v = std::getenv("VESKTERM_LONG_RUNS");
    return v && *v && std::strcmp(v, "0") != 0;
}
inline int quickOrLong(int quick, int longRun) { return longRuns() ? longRun : quick; }
