// veskterm: the program entry. Options and the link are checked and opened
// before anything else happens, so that --help, --version, a bad option and
// a link that cannot be opened touch no file; then the platform is set up
// (renderer, keyboard, speaker, clock), the program runs, and the
// exit-handler chain runs exactly once on every way out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/frame_lines.h"
#include "app/program_state.h"
#include "app/receive_loop.h"
#include "app/startup.h"
#include "app/web_hooks.h"
#include "link/host_link.h"
#include "link/pcap_file.h"
#include "link/pcap_link.h"
#include "link/uart.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/renderer.h"
#include "platform/signals.h"
#include "platform/text_screen.h"
#include "serve/frame_database.h"
#include "serve/host_check.h"
#include "serve/http_server.h"
#include "serve/mqtt_publisher.h"
#include "serve/web_publisher.h"
#include "serve/web_site.h"
#include "util/helpers.h"

namespace {

int fail(int code, const std::string& text) {
    std::fprintf(stderr, "veskterm: %s\n", text.c_str());
    return code;
}

// VESKTERM_FIXED_TIME="YYYY-MM-DD HH:MM:SS" fixes the local time the program
// sees (a testing aid for output that holds dates); pacing and back-off
// keep running on the real clock.
class FixedTimeClock final : public Clock {
public:
    FixedTimeClock(std::unique_ptr<Clock> real, LocalTime fixed) : real_(std::move(real)), fixed_(fixed) {}
    LocalTime now() const override { return fixed_; }
    int64_t monotonicMs() const override { return real_->monotonicMs(); }

private:
    std::unique_ptr<Clock> real_;
    LocalTime fixed_;
};

bool parseFixedTime(const char* text, LocalTime& t) {
    int n = 0;
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second, &n) != 6)
        return false;
    if (text[n] != '\0') return false;
    t.hundredths = 0;
    return t.year >= 1980 && t.year <= 2099 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

std::unique_ptr<HostLink> openLink(const RunOptions& run, const LinkParameters& p, LinkOpenError& error) {
    switch (run.link) {
        case LinkKind::ComPort:
        case LinkKind::Device:
            return openSerialLink(run.linkTarget, error);
        case LinkKind::Tcp:
            return openTcpLink(run.linkTarget, error);
        case LinkKind::File: {
            // A regular file is played at the line speed in the full-screen
            // UI and read at full speed in --plain.
            int64_t bytesPerSecond = run.plain ? 0 : p.baudRate / 10;
            if (!run.plain && bytesPerSecond < 1) bytesPerSecond = 1;
            return openFileLink(run.linkTarget, bytesPerSecond, error);
        }
        case LinkKind::Pcap: {
            // Played like a file: at the line speed in the full-screen UI.
            int64_t bytesPerSecond = run.plain ? 0 : p.baudRate / 10;
            if (!run.plain && bytesPerSecond < 1) bytesPerSecond = 1;
            return openPcapLink(run.linkTarget, bytesPerSecond, error);
        }
    }
    return nullptr;
}

// The start lines of the database and MQTT, after the connection line.
Str255 databaseStartLine(const DatabaseOptions& db) {
    Str255 line = " Datenbank: ";
    appendText(line, db.path);
    if (db.days > 0) {
        appendText(line, ", Frames \x84lter als ");
        appendText(line, std::to_string(db.days));
        appendText(line, " Tage werden entfernt");
    }
    return line;
}

Str255 mqttStartLine(const MqttPublisher& mqtt, const MqttOptions& options) {
    Str255 line = " MQTT: ";
    appendText(line, mqtt.brokerText());
    appendText(line, " ");
    appendText(line, mqtt.topicBase());
    appendText(line, "/frames/<Port>, QoS ");
    appendText(line, std::to_string(options.qos));
    return line;
}

// What an output's thread still has to say once the program has ended.
template <class Output>
void printLeftLines(Output& output) {
    Str255 line;
    while (output.takeMessage(line)) std::fprintf(stderr, "veskterm: %s\n", cp437ToUtf8(line.view()).c_str());
}

// The terminal for the full-screen UI: standard input when it is one (and
// not the data), otherwise /dev/tty. -1 when there is none.
int openTerminal(const RunOptions& run, bool& owned) {
    owned = false;
    bool stdinIsData = run.link == LinkKind::File && run.linkTarget == "-";
    if (!stdinIsData && ::isatty(0)) return 0;
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    owned = true;
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    installStopSignals();

    std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine cl;
    CommandLineResult parsed = parseCommandLine(args, cl);
    for (const std::string& note : parsed.notes) std::fprintf(stderr, "veskterm: %s\n", note.c_str());
    if (parsed.exitCode != 0) return fail(parsed.exitCode, parsed.message);
    if (cl.help || cl.version) {
        // A text longer than the stream's buffer is written by fputs itself,
        // whose failure fflush then does not see.
        const bool written = std::fputs((cl.help ? usageText() : versionText()).c_str(), stdout) != EOF;
        if (std::fflush(stdout) != 0 || !written)
            return fail(74, std::string("standard output: ") + std::strerror(errno));
        return 0;
    }

    LocalTime fixedTime;
    const char* fixedText = std::getenv("VESKTERM_FIXED_TIME");
    if (fixedText && !parseFixedTime(fixedText, fixedTime))
        return fail(64, std::string("VESKTERM_FIXED_TIME=") + fixedText + ": expected YYYY-MM-DD HH:MM:SS");

    const RunOptions& run = cl.run;
    DataDir dir;
    if (!dir.openPath(run.dir)) return fail(66, "--dir " + run.dir + ": " + std::strerror(errno));

    LinkOpenError linkError;
    std::unique_ptr<HostLink> link = openLink(run, cl.linkParameters, linkError);
    if (!link) return fail(linkError.exitCode, linkFailureText(cl, linkError.text));

    // The recording: never the input itself, never another kind of file.
    PcapWriter recorder;
    if (!run.writePcap.empty()) {
        const bool input = run.link == LinkKind::File || run.link == LinkKind::Pcap;
        if (input && sameFile(run.writePcap, run.linkTarget))
            return fail(64, "--write-pcap " + run.writePcap + ": that is the input file");
        LinkOpenError recordError;
        if (!recorder.open(run.writePcap, recordError)) return fail(recordError.exitCode, recordError.text);
        if (!recorder.repaired().empty()) std::fprintf(stderr, "veskterm: %s\n", recorder.repaired().c_str());
    }

    // The web view's socket, bound before anything is started.
    int webSocket = -1;
    uint16_t webPort = 0;
    if (run.web.enabled) {
        std::string webError;
        webSocket = WebServer::listenOn(run.web, webError, webPort);
        if (webSocket < 0) return fail(69, webError);
    }

    // The frame database and the MQTT client, set up before anything is
    // started: a file that cannot be opened or a broker that is no host is
    // an error now; a broker that is not up yet is waited for.
    std::unique_ptr<FrameDatabase> database;
    if (run.db.enabled) {
        database = std::make_unique<FrameDatabase>(run.db);
        std::string error;
        if (!database->open(error)) return fail(69, error);
    }
    std::unique_ptr<MqttPublisher> mqtt;
    if (run.mqtt.enabled) {
        std::string password, error;
        if (!readMqttPassword(run.mqtt, password, error)) return fail(66, error);
        mqtt = std::make_unique<MqttPublisher>(run.mqtt, run.aprs, password);
        if (!mqtt->open(error)) return fail(69, error);
    }

    // The platform: what the program shows, reads and sounds through.
    TextScreen screen(25);
    Uart uart(*link);
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<Speaker> speaker;
    int ttyFd = -1;
    bool ttyOwned = false;
    // With --format standard output carries the frames' lines and nothing
    // else: the display's own lines (title, report, messages) go to
    // standard error.
    const bool formatted = run.format != OutputFormat::Display;
    std::unique_ptr<FrameLines> lines;
    if (formatted) lines = std::make_unique<FrameLines>(1, run, link->live());
    if (run.plain) {
        PlainOptions options;
        options.fd = formatted ? 2 : 1;
        options.liveLink = link->live();
        options.colour = ansiColoursWanted(options.fd);
        renderer = makePlainRenderer(screen, options);
        keyboard = makeNoKeyboard();
        speaker = makeSilentSpeaker();
    } else {
        ttyFd = openTerminal(run, ttyOwned);
        if (ttyFd < 0)
            return fail(64, "no terminal for the full-screen display; use --plain for line output");
        renderer = makeFullScreenRenderer(screen, ttyFd);
        if (!renderer) {
            // The renderer has said why, in one line that points to --plain.
            if (ttyOwned) ::close(ttyFd);
            return 64;
        }
        keyboard = makeTerminalKeyboard(ttyFd);
        speaker = makeTerminalSpeaker(ttyFd, &uart);
    }
    std::unique_ptr<Clock> clock = makeSystemClock();
    if (fixedText) clock = std::make_unique<FixedTimeClock>(std::move(clock), fixedTime);
    uart.setKeyboard(keyboard.get());
    uart.setRenderer(renderer.get());

    if (stopSignalled()) {
        // Stopped before anything was started: nothing to save.
        renderer->finish();
        if (ttyOwned) ::close(ttyFd);
        return 0;
    }

    ProgramState st(Platform{screen, *keyboard, *speaker, *clock, dir, &uart, renderer.get()});
    LinkSession session{uart, cl.linkParameters, sendsTncSetup(run, link->pty()), run.plain, renderer.get()};
    const bool pacedFile = run.link == LinkKind::File && !run.plain && !link->live();
    session.connectionLine = connectionLine(run, cl.linkParameters, link->pty(), pacedFile);
    session.recorder = recorder.isOpen() ? &recorder : nullptr;
    session.lines = lines.get();
    st.useRunOptions(run);

    // The web view: the traffic window's lines go to its ring, the server
    // runs in threads of its own and reads only what the loop publishes.
    std::unique_ptr<WebPublisher> webPublisher;
    std::unique_ptr<HostCheck> webHosts;
    std::unique_ptr<WebSite> webSite;
    std::unique_ptr<WebServer> webServer;
    std::unique_ptr<WebHooks> webHooks;
    if (webSocket >= 0) {
        webPublisher = std::make_unique<WebPublisher>(run.web, clock->moment().unixMicros);
        webPublisher->lineSink().chain(screen.sink());
        screen.setSink(&webPublisher->lineSink());
        webHosts = std::make_unique<HostCheck>(run.web.address, run.web.hosts);
        webSite = std::make_unique<WebSite>(
            WebConfig{run.web, run.charset, dir.fd(), run.db.enabled ? run.db.path : std::string()},
            *webPublisher, *webHosts);
        webServer = std::make_unique<WebServer>(*webSite, *webPublisher);
        std::string webError;
        if (!webServer->start(webSocket, webError)) {
            screen.setSink(nullptr);
            renderer->finish();
            return fail(69, webError);
        }
        webHooks = std::make_unique<WebHooks>(*webPublisher, database.get(), mqtt.get());
        session.web = webHooks.get();
        session.webLine = webStartLine(run.web, webPort);
    }

    if (database) {
        database->start();
        session.database = database.get();
        session.databaseLine = databaseStartLine(run.db);
    }
    if (mqtt) {
        mqtt->start();
        session.mqtt = mqtt.get();
        session.mqttLine = mqttStartLine(*mqtt, run.mqtt);
    }

    int code = 0;
    std::string reason, internalError;
    try {
        runProgram(st, session);
    } catch (const ProgramExit& e) {
        code = e.code;
        reason = e.reason.str();
    } catch (const std::exception& e) {
        internalError = e.what();
    }
    // A frame whose handling ended the program has its lines published.
    if (webPublisher) webPublisher->frameShown();
    if (!session.closingLinesKept) renderer->keepClosingLines();
    try {
        runExitHandlers(st);
    } catch (const std::exception& e) {
        if (internalError.empty()) internalError = e.what();
    }
    if (webServer) webServer->stop();
    // What waits is written and sent before the program ends.
    if (database) database->stop();
    if (mqtt) mqtt->stop();
    renderer->finish();
    if (database) printLeftLines(*database);
    if (mqtt) printLeftLines(*mqtt);
    if (webPublisher && screen.sink() == &webPublisher->lineSink()) screen.setSink(nullptr);
    if (lines) lines->flush();
    if (ttyOwned) ::close(ttyFd);
    if (!internalError.empty()) return fail(70, "internal error: " + internalError);
    if (code == 0) code = st.exitChain.exitCode;
    // Lines that could not be written: the end came through the shutdown,
    // but the run did not do its work.
    if (code == 0 && lines && lines->error() != 0)
        return fail(74, std::string("standard output: ") + std::strerror(lines->error()));
    if (code == 0 && renderer->outputError() != 0)
        return fail(74, std::string(formatted ? "standard error: " : "standard output: ") +
                            std::strerror(renderer->outputError()));
    if (code != 0) {
        // What ended the program is also on the screen; this line stays
        // where the shell shows it.
        if (reason.empty()) reason = "stopped with exit code " + std::to_string(code);
        return fail(code, reason);
    }
    return 0;
}
