#include "support/tmux_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/channel_builder.h"
#include "support/process_stats.h"

namespace tmuxtest {

ProgramInTmux::ProgramInTmux(const std::string& tag, const std::string& settings, int rows)
    : rows_(rows), tmux_(tag) {
    const std::string data = temp.path() + "/data";
    const std::string fifo = temp.path() + "/channel.kiss";
    ::mkdir(data.c_str(), 0755);
    if (!settings.empty()) temp.write("data/Vesk.Ini", settings);
    if (::mkfifo(fifo.c_str(), 0600) == 0) channel_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    const std::string program = std::string(
                                    "timeout --foreground 120 env TERM=screen-256color "
                                    "VESKTERM_FIXED_TIME='2024-03-05 07:08:09' ") +
                                VESK_BINARY + " -B9600 --file " + fifo + " --dir " + data;
    const std::string script = program + "; echo $? > " + temp.path() + "/rc.new; mv " + temp.path() +
                               "/rc.new " + temp.path() + "/rc; exec sleep 120";
    started_ = channel_ >= 0 && tmux_.start(script, 80, rows);
}

ProgramInTmux::~ProgramInTmux() {
    tmux_.stop();
    if (channel_ >= 0) ::close(channel_);
}

bool ProgramInTmux::send(const std::vector<ax25::Bytes>& payloads) const {
    return sendBytes(channel::kissStream(payloads));
}

bool ProgramInTmux::sendBytes(const ax25::Bytes& bytes) const {
    std::size_t at = 0;
    while (channel_ >= 0 && at < bytes.size()) {
        const ssize_t n = ::write(channel_, bytes.data() + at, bytes.size() - at);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return channel_ >= 0;
}

bool ProgramInTmux::waitFor(const std::function<bool(const Pane&)>& ok, int ms) {
    return pollUntil(
        [&] {
            last = tmux_.capture();
            return ok(last);
        },
        ms);
}

std::vector<std::string> ProgramInTmux::status(const Pane& p) const {
    std::vector<std::string> rows;
    for (int r = rows_ - 4; r < rows_; ++r) rows.push_back(p.row(static_cast<std::size_t>(r)));
    return rows;
}

pid_t ProgramInTmux::programPid() const { return findProgram(VESK_BINARY, dataDir()); }

std::string ProgramInTmux::waitForExit(int ms) const {
    if (!pollUntil([&] { return temp.exists("rc"); }, ms)) return "timeout";
    return chomp(temp.read("rc"));
}

}  // namespace tmuxtest
