// Runs the real veskterm binary for a test: its own session (no controlling
// terminal), standard input from /dev/null or a pipe, standard output and
// error collected through pipes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class Child {
public:
    struct Options {
        bool stdinPipe = false;
        bool stdoutPipe = true;        // false: standard output goes to /dev/null
        std::vector<std::string> env;  // "NAME=value" added to the environment
        // Keep only about the last this many bytes of standard output in
        // `out` (0: all), for runs that print more than a test can hold.
        std::size_t keepOutputTail = 0;
    };

    explicit Child(const std::vector<std::string>& args) : Child(args, Options{}) {}
    Child(const std::vector<std::string>& args, const Options& options) {
        int in[2] = {-1, -1}, outPipe[2], errPipe[2];
        if (options.stdinPipe && ::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return;
        keepTail_ = options.keepOutputTail;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(options.stdinPipe ? in[0] : devnull, 0);
            ::dup2(options.stdoutPipe ? outPipe[1] : devnull, 1);
            ::dup2(errPipe[1], 2);
            for (const std::string& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            std::string binary = VESK_BINARY;
            argv.push_back(binary.data());
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        if (options.stdinPipe) {
            ::close(in[0]);
            stdin_ = in[1];
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stdin_, out_, err_})
            if (fd >= 0) ::close(fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    int stdinFd() const { return stdin_; }
    void closeStdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    void closeStdout() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }
    void signal(int sig) { ::kill(pid_, sig); }

    // Reads standard output (error) until it holds `text` (true) or the time is up.
    bool waitFor(const std::string& text, int timeoutMs = 10000) { return waitIn(out, text, timeoutMs); }
    bool waitForError(const std::string& text, int timeoutMs = 10000) { return waitIn(err, text, timeoutMs); }
    // Reads what the program writes for the time given.
    void readFor(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0 || !pump(left)) return;
        }
    }

    // Waits for the end; the exit code, 128 + signal, or -1 after the time.
    // Without reading meanwhile, the output stays unread until the end, as
    // when nobody reads it.
    int wait(int timeoutMs = 10000, bool readMeanwhile = true) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                drain();
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end) return -1;
            if (readMeanwhile)
                pump(20);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string out, err;
    // Lines of standard output so far (also those no longer kept).
    uint64_t outLines = 0;

private:
    bool waitIn(const std::string& which, const std::string& text, int timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (which.find(text) == std::string::npos) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0) return false;
            if (!pump(left)) return which.find(text) != std::string::npos;
        }
        return true;
    }

    // One round of reading whatever is there; false at the end of both.
    bool pump(int timeoutMs) {
        pollfd fds[2];
        int n = 0;
        if (out_ >= 0) fds[n++] = pollfd{out_, POLLIN, 0};
        if (err_ >= 0) fds[n++] = pollfd{err_, POLLIN, 0};
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs < 20 ? timeoutMs : 20));
            return false;
        }
        if (::poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return true;
        bool open = false;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) {
                open = true;
                continue;
            }
            char buf[4096];
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            bool isOut = fds[i].fd == out_;
            if (r > 0) {
                (isOut ? out : err).append(buf, static_cast<std::size_t>(r));
                if (isOut) {
                    outLines += static_cast<uint64_t>(std::count(buf, buf + r, '\n'));
                    if (keepTail_ && out.size() > 2 * keepTail_) out.erase(0, out.size() - keepTail_);
                }
                open = true;
            } else {
                ::close(fds[i].fd);
                (isOut ? out_ : err_) = -1;
            }
        }
        return open || out_ >= 0 || err_ >= 0;
    }
    void drain() {
        for (int i = 0; i < 50 && (out_ >= 0 || err_ >= 0); ++i) pump(100);
    }

    pid_t pid_ = -1;
    std::size_t keepTail_ = 0;
    bool exited_ = false;
    int stdin_ = -1, out_ = -1, err_ = -1;
};
