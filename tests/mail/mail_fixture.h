// A mail store on a temporary data directory: a fresh MailState seeded from
// a fixed time, a screen, settings, a status window that counts its
// redraws, and helpers to send broadcast frames and read what landed below
// "BBS".
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "decoders/header_line.h"
#include "mail/broadcast.h"
#include "mail/mail_state.h"
#include "mail/mail_writer.h"
#include "support/broadcast_builder.h"
#include "support/fake_platform.h"

class CountingStatus : public StatusHooks {
public:
    int draws = 0;
    void drawStatus() override { ++draws; }
    void pause(std::string_view) override {}
    int trafficWindowHeight() const override { return 21; }
};

struct MailStore {
    TempDir temp;
    DataDir dir;
    TextScreen screen{25};
    Settings settings;
    CountingStatus status;
    LocalTime now{1996, 12, 21, 9, 5, 7, 0};
    FileWriter* writer = nullptr;
    FileFaults faults;
    int64_t ms = 0;  // the monotonic clock
    std::unique_ptr<MailState> st;

    MailStore() {
        if (!dir.openPath(temp.path())) throw std::runtime_error("cannot open temp dir");
        restart();
    }
    ~MailStore() { closeLog(); }
    // A new run on the same directory: the state starts afresh.
    void restart() {
        closeLog();
        st = std::make_unique<MailState>();
        startBroadcastReception(*st, now);
    }
    // What the state holds open goes with it, as at the end of a run.
    void closeLog() {
        if (st && st->bidLog.isOpen()) ::close(st->bidLog.fd);
        if (st)
            for (const BroadcastSlot& s : st->slots)
                if (s.dataFd >= 0) ::close(s.dataFd);
    }
    MailEnv env() {
        return MailEnv{dir,    screen,  settings, status, now, "Vesk/Dos/KISS", "9.11.96 960726",
                       writer, &faults, ms};
    }

    void receive(const pacsat::Bytes& body, const std::string& station = "DB0ABC-15") {
        FrameInfo info;
        info.source = station;
        receiveBroadcastFrame(*st, env(), info, ByteReader(body.data(), body.size()));
    }
    void receiveAll(const std::vector<pacsat::Bytes>& frames, const std::string& station = "DB0ABC-15") {
        for (const pacsat::Bytes& f : frames) receive(f, station);
    }
    // The traffic window's rows, trailing blanks removed, up to the last one written.
    std::vector<std::string> lines() const { return writtenTrafficRows(screen); }
    // Saves the unfinished slots as the shutdown does.
    void shutDown() {
        for (int slot = 1; slot <= SlotCount; ++slot) closeSlot(*st, env(), slot);
    }

    std::string read(const std::string& name) const { return temp.read(name); }
    bool exists(const std::string& name) const { return temp.exists(name); }
    // Every file below the data directory, relative and sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(temp.path()))
            if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), temp.path()).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The mail files below BBS/<category>/ (without the index).
    std::vector<std::string> mails(const std::string& category) const {
        std::vector<std::string> out;
        for (const std::string& f : files())
            if (f.rfind("BBS/" + category + "/", 0) == 0 && f.find("/INDEX.") == std::string::npos)
                out.push_back(f);
        return out;
    }
    // What follows the header lines of a mail file.
    std::string bodyOf(const std::string& name) const {
        const std::string m = read(name);
        const std::size_t end = m.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : m.substr(end + 4);
    }
};
