// The session spy on a fake platform: a temporary data directory, a 60-row
// screen, status hooks that record their calls, and a mail store that
// records the bulletins handed to it and does to their data files what the
// real one does (removed when stored or a duplicate, kept when not stored).
// The mail store's broadcast slots are real, for tests that keep their data
// files open.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mail/broadcast.h"
#include "platform/files.h"
#include "platform/text_screen.h"
#include "spy/spy.h"
#include "support/bulletin_texts.h"
#include "support/fake_platform.h"
#include "support/file_handles.h"
#include "support/spy_texts.h"

namespace spytest {

using spytext::Stamp;

class RecordingStatus : public StatusHooks {
public:
    int draws = 0;
    std::vector<std::string> pauses;
    int height = 21;
    void drawStatus() override { ++draws; }
    void pause(std::string_view message) override { pauses.emplace_back(message); }
    int trafficWindowHeight() const override { return height; }
};

struct StoredBulletin {
    std::string basePath;
    std::string pathHead;
    FileHeaderInfo header;
    std::string data;  // the data file when it was handed over
};

class RecordingSink : public BulletinSink {
public:
    explicit RecordingSink(const TempDir& temp, const DataDir& dir) : temp_(temp), dir_(dir) {}
    std::vector<StoredBulletin> stored;
    MailResult answer = MailResult::Stored;
    // Answers for the next bulletins, in turn, before `answer` takes over.
    std::vector<MailResult> answers;
    MailResult storeBulletin(std::string_view basePath, std::string_view pathHead,
                             FileHeaderInfo& header) override {
        MailResult result = answer;
        if (!answers.empty()) {
            result = answers.front();
            answers.erase(answers.begin());
        }
        const std::string dataFile = std::string(basePath) + ".$DT";
        stored.push_back({std::string(basePath), std::string(pathHead), header, temp_.read(dataFile)});
        if (result != MailResult::NotStored) dir_.remove(dataFile);
        return result;
    }

private:
    const TempDir& temp_;
    const DataDir& dir_;
};

inline FrameInfo frameInfo(std::string_view from, std::string_view to, std::string_view control,
                           std::string_view via = "") {
    FrameInfo info;
    info.source = from;
    info.destination = to;
    info.control = control;
    info.via = via;
    info.stamp = Stamp;
    info.pid = 0xF0;
    return info;
}

// A screen row of 80 characters holding the text.
inline std::string row80(std::string text) {
    text.resize(80, ' ');
    return text;
}

// The control text of an I frame as the header line gives it ("I21v"),
// and of one of a modulo-128 link ("I3.17v").
inline std::string iControl(int nr, int ns) { return "I" + std::to_string(nr) + std::to_string(ns) + "v"; }
inline std::string extendedControl(int nr, int ns) {
    return "I" + std::to_string(nr) + "." + std::to_string(ns) + "v";
}
// The N(S) the frame reader gives an I frame.
inline FrameSequence numberedAs(int ns, int modulus = 8) {
    return FrameSequence{true, static_cast<uint8_t>(ns), static_cast<uint8_t>(modulus)};
}

using bulletintext::form1;
using bulletintext::form2;
using bulletintext::padded;
using bulletintext::rightAligned;

// The texts the spy writes into its files.
using spytext::ClosingLine;
using spytext::fileHeading;
using spytext::followUp;
using spytext::gapOfFirst;
using spytext::gapOfOther;

struct SpyFixture {
    TempDir temp;
    DataDir dir;
    TextScreen screen{60};
    Settings settings;
    RecordingStatus status;
    RecordingSink sink{temp, dir};
    Text<90> title{"Vesk/Dos/KISS"};
    Text<90> version{"9.11.96 960726"};
    std::unique_ptr<SpyState> st = std::make_unique<SpyState>();
    std::unique_ptr<MailState> mail = std::make_unique<MailState>();
    FileFaults faults;
    SpyEnv env{dir, screen, settings, status, sink, title, version, mail.get(), &faults};
    LocalTime now{1996, 12, 21, 9, 5, 7, 0};

    SpyFixture() {
        if (!dir.openPath(temp.path())) throw std::runtime_error("cannot open temp dir");
        settings.Spy = true;
        settings.MailSpy = true;
        clearConnectionTable(*st);
    }
    ~SpyFixture() {
        closeSpyFiles(*st, env);
        releaseDataFiles(*mail);
    }

    MailEnv mailEnv() { return MailEnv{dir, screen, settings, status, now, title.view(), version.view()}; }
    // Broadcast slots for the file numbers, each with its data file open.
    void openDataFiles(std::initializer_list<int32_t> fileNumbers) {
        for (int32_t n : fileNumbers)
            if (assignSlot(*mail, mailEnv(), n) == 0) throw std::runtime_error("no broadcast slot");
    }

    // A frame with its N(S) as the frame reader gives it (none: unnumbered).
    void frame(const FrameInfo& info, std::string_view body, FrameSequence sequence = {}) {
        spyFrame(*st, env, info, sequence,
                 ByteReader(reinterpret_cast<const uint8_t*>(body.data()), body.size()), now);
    }
    void iFrame(std::string_view from, std::string_view to, int nr, int ns, std::string_view body) {
        frame(frameInfo(from, to, iControl(nr, ns)), body, numberedAs(ns));
    }
    // An I frame of a modulo-128 link.
    void extendedFrame(std::string_view from, std::string_view to, int nr, int ns, std::string_view body) {
        frame(frameInfo(from, to, extendedControl(nr, ns)), body, numberedAs(ns, 128));
    }
    void uiFrame(std::string_view from, std::string_view to, std::string_view body) {
        frame(frameInfo(from, to, "UIv"), body);
    }
    void closeAll() { closeAllConnections(*st, env, now); }
    // The program started again on the same data directory.
    void newRun() {
        closeSpyFiles(*st, env);
        st = std::make_unique<SpyState>();
        clearConnectionTable(*st);
    }

    // A file as it is once the link has fallen idle (the spy files'
    // buffers written out).
    std::string file(const std::string& name) const {
        flushSpyFiles(*st, env);
        return temp.read(name);
    }
    const Connection& slot(int n) const { return st->connections.slot(n); }
    const DirectionState& direction(int slotNumber, int d) const {
        return st->connections.slot(slotNumber).directions[static_cast<std::size_t>(d)];
    }
    // The traffic window's rows, trailing blanks removed, up to the last one written.
    std::vector<std::string> trafficLines() const { return writtenTrafficRows(screen); }
};

}  // namespace spytest
