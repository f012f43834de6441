// The program's state in one record: it groups the state records of the
// subsystems, each defined beside its owner, and builds once the contexts of
// references each layer is handed. Every test starts from a fresh
// ProgramState with a fixed clock, a scripted keyboard, a recording speaker
// and a temporary data directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/exit_chain.h"
#include "app/run_options.h"
#include "config/settings.h"
#include "decoders/modulo128_links.h"
#include "display/dispatcher.h"
#include "display/replay.h"
#include "mail/bid_log.h"
#include "mail/broadcast.h"
#include "mail/mail_writer.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/status_hooks.h"
#include "platform/text_screen.h"
#include "spy/bulletin_sink.h"
#include "spy/spy.h"
#include "ui/ui_state.h"
#include "util/program_exit.h"
#include "util/str255.h"

struct Platform {
    TextScreen& console;
    Keyboard& keyboard;
    Speaker& speaker;
    Clock& clock;
    DataDir& dir;
    // Keeps the link read while the program waits (pause, beeps); may be null.
    Background* background = nullptr;
    // Keeps the closing lines for the terminal given back; may be null.
    Renderer* renderer = nullptr;
};

struct ProgramState;

// The status window as the spy and the mail store reach it.
class ProgramStatusHooks final : public StatusHooks {
public:
    explicit ProgramStatusHooks(ProgramState& st) : st_(st) {}
    void drawStatus() override;
    void pause(std::string_view message) override;
    int trafficWindowHeight() const override;

private:
    ProgramState& st_;
};

// Bulletins captured by the spy go to the mail writer.
class MailBulletinSink final : public BulletinSink {
public:
    explicit MailBulletinSink(ProgramState& st) : st_(st) {}
    MailResult storeBulletin(std::string_view basePath, std::string_view pathHead,
                             FileHeaderInfo& header) override;

private:
    ProgramState& st_;
};

struct ProgramState {
    explicit ProgramState(Platform platform);
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    Platform io;
    Settings settings;
    // The links heard using modulo 128, by which the frame reader reads
    // their I and S frames.
    Modulo128Links links;
    Text<90> ProgramTitle;
    Text<90> ProgramVersion;
    uint8_t ScreenRows = 25;
    DisplayState display;
    ReplayState replay;
    SpyState spy;
    MailState mail;
    UiState ui;
    ExitChain exitChain;
    CharsetDecoder textCharset;
    // The KISS port whose frames are decoded (--kiss-port), or AllKissPorts.
    uint8_t kissPort = 0;
    // --kiss-port N: the frames of every other port are left aside, and
    // counted for the line at the end.
    bool onePortChosen = false;
    uint64_t framesOfOtherPorts = 0;
    // A SMACK frame whose check bytes matched has come: the TNC speaks SMACK.
    bool smackSpoken = false;
    // --no-store: the storing switches stay off, Vesk.Ini is not written,
    // nothing is made in the data directory.
    bool storesNothing = false;
    // The searches the command line set for this run (mode 0: none), and
    // what Vesk.Ini held for them: saved again at exit unless the keys
    // changed that search.
    RunSearch headerSearch, dataSearch;
    RunSearch headerSearchSaved, dataSearchSaved;
    // Vesk.Ini was read at start (the connection line says so).
    bool settingsFileRead = false;
    // Hints for the user go to standard error (--plain, --format), so that
    // standard output carries only the lines it always did.
    bool hintsToStandardError = false;
    // Write errors of the spy's and the mail store's files.
    FileFaults faults;
    // The local time of the frame being handled (its time of arrival); the
    // clock's time outside frames.
    LocalTime frameTime;

    // The references each layer is given, built once.
    ProgramStatusHooks statusHooks{*this};
    MailBulletinSink bulletins{*this};
    MailReach mailReach;
    SpyEnv spyEnv;
    UiContext uiContext;
    DispatchContext dispatch;

    // Set by SIGINT, SIGTERM and SIGHUP (through the signal flag) to end the loop.
    bool stopRequested() const;

    TextScreen& console() { return io.console; }
    // The status window for the current page.
    void drawStatus();
    // The mail store's environment now.
    MailEnv mailEnv() const { return mailReach.at(io.clock.now()); }
    // Received text is read in this charset from now on (--charset).
    void useCharset(Charset charset);
    // The choices of the command line the frames are handled with.
    void useRunOptions(const RunOptions& run);
    // After a frame: the one hint that --aprs would have decoded it, when due.
    void giveAprsHint();
};
