// veskterm itself in a real terminal: the program runs in a detached tmux
// session of its own, in a data directory below a temporary directory, on a
// FIFO that stays open (so the input never ends and frames arrive when the
// test writes them). The shell records the exit code in the file "rc" and
// stays, so that the normal screen can be read after the program ended.
// Everything is bounded in time, so that nothing stays behind should a test
// be killed before its destructor runs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ax25_builder.h"
#include "support/fake_platform.h"
#include "support/tmux_pane.h"

namespace tmuxtest {

class ProgramInTmux {
public:
    // tag names the tmux server; settings go to the data directory's
    // Vesk.Ini ("" writes none) before the program starts.
    ProgramInTmux(const std::string& tag, const std::string& settings, int rows = 25);
    ~ProgramInTmux();
    ProgramInTmux(const ProgramInTmux&) = delete;
    ProgramInTmux& operator=(const ProgramInTmux&) = delete;

    bool started() const { return started_; }
    int rows() const { return rows_; }
    // Named keys as send-keys takes them ("Space", "N", "C-c").
    void keys(const std::string& k) const { tmux_.keys(k); }
    // KISS payloads on the channel, as a TNC would send them.
    bool send(const std::vector<ax25::Bytes>& payloads) const;
    // Bytes on the channel as they are (a KISS stream, or anything else).
    bool sendBytes(const ax25::Bytes& bytes) const;
    // Polls the pane until the condition holds; the pane read last stays in `last`.
    bool waitFor(const std::function<bool(const Pane&)>& ok, int ms = TimeoutMs);
    // The status window: the last four rows.
    std::vector<std::string> status(const Pane& p) const;
    // The program's exit code as the shell saw it ("timeout" when it did not end).
    std::string waitForExit(int ms = TimeoutMs) const;
    Pane capture() const { return tmux_.capture(); }
    std::string dataFile(const std::string& name) const { return temp.read("data/" + name); }
    std::string dataDir() const { return temp.path() + "/data"; }
    // The program's process (for signals and /proc), -1 when it is not running.
    pid_t programPid() const;
    // The terminal goes away (the tmux server is killed): what runs in it
    // gets SIGHUP, and no exit code is recorded.
    void hangUp() { tmux_.stop(); }

    // Generous: the sanitizer build runs beside other suites.
    static constexpr int TimeoutMs = 10000;
    TempDir temp;
    Pane last;

private:
    int rows_;
    int channel_ = -1;
    bool started_ = false;
    TmuxSession tmux_;
};

}  // namespace tmuxtest
