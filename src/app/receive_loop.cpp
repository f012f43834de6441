#include "app/receive_loop.h"

#include <cstdio>
#include <string>

#include "app/frame_lines.h"
#include "app/frame_processing.h"
#include "app/program_state.h"
#include "app/web_hooks.h"
#include "display/replay.h"
#include "link/kiss.h"
#include "link/pcap_file.h"
#include "link/uart.h"
#include "platform/file_faults.h"
#include "platform/renderer.h"
#include "serve/frame_database.h"
#include "serve/mqtt_publisher.h"
#include "ui/keys.h"
#include "ui/status.h"
#include "util/helpers.h"

void sendTncSetup(Uart& uart, uint16_t port) {
    static constexpr uint8_t Command[8] = {0x18, 0x18, 0x1B, 0x40, 0x4B, 0x31, 0x0D, 0x0D};
    static constexpr uint8_t SmackFrame[3] = {0xC0, 0x80, 0xC0};
    for (int i = 0; i < 2; ++i)
        for (uint8_t b : Command) sendByte(uart, b, port);
    for (int i = 0; i < 2; ++i)
        for (uint8_t b : SmackFrame) sendByte(uart, b, port);
}

namespace {

void processArrived(ProgramState& st, const Ax25Frame& frame, const Moment& arrival) {
    processFrame(st, frame, arrival);
}

class Loop {
public:
    Loop(ProgramState& st, LinkSession& s)
        : st_(st),
          s_(s),
          uart_(s.uart),
          link_(s.uart.link()),
          onFrame_(s.onFrame ? s.onFrame : processArrived) {
        uart_.setClock(&st.io.clock);
    }

    void run() {
        TextScreen& con = st_.console();
        const LinkParameters& p = s_.parameters;
        writeLinkReport(con, p, s_.connectionLine);
        for (const Str255* line : {&s_.webLine, &s_.databaseLine, &s_.mqttLine}) {
            if (line->empty()) continue;
            con.write(*line);
            con.endLine();
        }
        uart_.setPortAddress(p.portAddress);
        initUart(uart_, con, p.portAddress, p.baudRate, 8, 1, 2);
        if (s_.sendTncSetup && link_.up()) sendTncSetup(uart_, p.portAddress);
        generation_ = link_.generation();
        frameDone();

        for (;;) {
            // Wait for a byte, looking after the link and the keyboard.
            while (!(uart_.lineStatus() & Uart::DataReady)) {
                // The link is idle: what waits goes to the files.
                flushReplayFile(st_.replay);
                flushSpyFiles(st_.spy, st_.spyEnv);
                keepBroadcastStatesCurrent(st_);
                if (s_.web) s_.web->tick(st_, link_);
                if (!attendLink()) return;
                if (s_.renderer && s_.renderer->idle()) {
                    // The terminal was resized and the screen laid out anew.
                    st_.ScreenRows = static_cast<uint8_t>(st_.console().rows());
                    st_.drawStatus();
                }
                if (keyEnds()) return;
            }
            // The block read last, worked off up to the end of a frame.
            uart_.consume(kiss_.feed(uart_.waiting(), uart_.waitingCount()));
            const bool frame = kiss_.frameReady();
            if (frame) {
                handleFrame();
                frameDone();
                if (s_.web) s_.web->tick(st_, link_);
                if (!outputOk()) return;
            }
            // Between frames and between blocks is "between bytes" for the
            // keyboard: a look per byte would cost a system call per byte.
            bool blockDone = uart_.blockDone();
            if (blockDone && !attendLink()) return;
            if ((frame || blockDone) && keyEnds()) return;
        }
    }

private:
    // A complete frame: recorded as it came, then read once, and that
    // reading is what its line for other programs and the frame path get,
    // unless the frame is of a KISS port not watched.
    void handleFrame() {
        const Moment at = arrival();
        const ByteReader bytes(kiss_.frame(), static_cast<std::size_t>(kiss_.frameLength()));
        if (s_.recorder) record(bytes, at);
        const KissHighBit high = frameReading(st_);
        readFrame(st_, bytes, frame_);
        // Every frame counts for the web view; one of a port not monitored
        // goes no further.
        const bool taken = takesFrame(st_, frame_);
        if (s_.web) s_.web->frameArrived(frame_, at, taken);
        if (taken) {
            ++framesShown_;
            if (s_.database || s_.mqtt) {
                const FrameReading reading{at.unixMicros, at.local,
                                           static_cast<int16_t>(utcOffsetMinutes(at)), high, frame_.extended};
                if (s_.database) hand(s_.database->queue(), reading, [&] { return s_.database->writing(); });
                if (s_.mqtt) hand(s_.mqtt->queue(), reading, [&] { return s_.mqtt->connected(); });
            }
            showFrame(at);
        }
        if (s_.web) s_.web->frameShown();
    }

    // A frame into an output's queue. A file read at full speed waits for
    // room while the output works (a few seconds at most): it is no radio
    // channel, and nothing of it need be lost. A live link never waits.
    template <class Working>
    void hand(FrameQueue& queue, const FrameReading& reading, Working working) {
        if (!link_.live())
            for (int i = 0; i < 50 && working() && !queue.waitForRoom(100) && !st_.stopRequested(); ++i) {
            }
        queue.push(ByteReader(kiss_.frame(), static_cast<std::size_t>(kiss_.frameLength())), reading);
    }

    void showFrame(const Moment& at) {
        if (!s_.lines) {
            onFrame_(st_, frame_, at);
            return;
        }
        s_.lines->frame(frame_, at);
        // The frame is handled as ever (replay file, spy, mail store,
        // counters), but its display lines are not shown.
        TextScreen& con = st_.console();
        LineOutput* out = con.lineOutput();
        con.setLineOutput(nullptr);
        onFrame_(st_, frame_, at);
        con.setLineOutput(out);
    }

    void record(ByteReader frame, const Moment& at) {
        int64_t secs = at.unixMicros / 1'000'000, micros = at.unixMicros % 1'000'000;
        if (micros < 0) {
            micros += 1'000'000;
            --secs;
        }
        const timeval time{static_cast<time_t>(secs), static_cast<suseconds_t>(micros)};
        if (s_.recorder->record(frame, time)) return;
        // One line in the error colour, and no more recording: the capture
        // stays readable.
        ++st_.faults.count;
        Str255 text = "Aufzeichnung beendet: ";
        appendText(text, s_.recorder->error());
        systemLine(text, st_.settings.Farbe_Fehler);
        s_.recorder = nullptr;
    }

    // When the frame just completed arrived: the time a capture holds for
    // it, else the moment its last byte was read.
    Moment arrival() {
        timeval recorded{};
        if (link_.recordedTime(recorded))
            return momentOfUnixMicros(static_cast<int64_t>(recorded.tv_sec) * 1'000'000 + recorded.tv_usec);
        return uart_.arrivalOfLastTaken();
    }

    // Messages of the link, a link that came up again, a full background
    // buffer, a stop signal and the end of a file. False when the loop ends.
    bool attendLink() {
        Str255 line;
        while (link_.takeMessage(line)) systemLine(line);
        while (s_.database && s_.database->takeMessage(line)) systemLine(line);
        if (s_.mqtt) {
            s_.mqtt->noteLink(link_.up(), framesShown_);
            while (s_.mqtt->takeMessage(line)) systemLine(line);
        }
        if (link_.generation() != generation_) {
            // A (re)opened link: what was collected before is gone, and a
            // replugged TNC starts outside KISS mode.
            generation_ = link_.generation();
            kiss_.reset();
            if (s_.sendTncSetup && link_.up()) sendTncSetup(uart_, s_.parameters.portAddress);
        }
        if (uint64_t lost = uart_.takeOverflow()) {
            kiss_.reset();
            Str255 text = "Empfangspuffer voll: ";
            appendText(text, std::to_string(lost));
            appendText(text, " Bytes verworfen");
            systemLine(text);
        }
        if (st_.stopRequested()) return false;
        if (link_.ended() && uart_.blockDone()) {
            // A capture damaged after some frames: what was damaged, once.
            if (!link_.endReason().empty() && !reasonShown_) {
                reasonShown_ = true;
                if (s_.endAtLinkEnd) {
                    std::fprintf(stderr, "veskterm: %.*s\n", static_cast<int>(link_.endReason().size()),
                                 link_.endReason().data());
                } else {
                    systemLine(Str255(link_.endReason()));
                }
            }
            if (s_.endAtLinkEnd) return false;
            if (!endShown_) {
                endShown_ = true;
                Str255 text = "Ende der Eingabe ";
                appendText(text, link_.name());
                appendText(text, " - beenden mit X, Esc oder Strg+C");
                systemLine(text);
            }
        }
        return outputOk();
    }

    void systemLine(const Str255& text) { systemLine(text, st_.settings.Farbe_Systemmeldung); }
    void systemLine(const Str255& text, uint8_t attribute) {
        writeSystemLine(st_.console(), attribute, text.view());
        frameDone();
    }

    // A waiting key goes to handleKey; true when it ends the program.
    bool keyEnds() {
        Keyboard& kb = st_.io.keyboard;
        if (!kb.keyPressed()) return false;
        uint8_t key = kb.readKey();
        // The end key's own line (" Ende.....") is the first closing line.
        if (isEndKey(st_.ui, key) && s_.renderer && !s_.closingLinesKept) {
            s_.renderer->keepClosingLines();
            s_.closingLinesKept = true;
        }
        bool end = handleKey(st_.uiContext, key);
        uart_.dontWait();
        frameDone();
        return end || !outputOk();
    }

    void frameDone() {
        if (s_.renderer) s_.renderer->frameDone();
        if (s_.lines) s_.lines->frameDone();
    }
    bool outputOk() const {
        return (!s_.renderer || s_.renderer->outputOk()) && (!s_.lines || s_.lines->ok());
    }

    ProgramState& st_;
    LinkSession& s_;
    Uart& uart_;
    HostLink& link_;
    FrameHandler onFrame_;
    KissDecoder kiss_;
    // The frame just completed, as read; its views point into kiss_.
    Ax25Frame frame_;
    uint32_t generation_ = 0;
    uint64_t framesShown_ = 0;  // frames of the ports monitored
    bool endShown_ = false;
    bool reasonShown_ = false;
};

}  // namespace

void receiveLoop(ProgramState& st, LinkSession& session) {
    Loop loop(st, session);
    loop.run();
}
