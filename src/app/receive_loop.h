// The main loop: reads the link parameters, programs the UART, sends the
// TNC its set-up, and then collects KISS frames from the UART and keys from
// the keyboard until an end key, a stop signal or - where that ends the
// program - the end of a file input.
#pragma once

#include <cstdint>

#include "app/command_line.h"
#include "decoders/ax25_raw.h"
#include "platform/platform.h"
#include "util/str255.h"

struct ProgramState;
class FrameLines;
class PcapWriter;
class Uart;
class Renderer;
class KissDecoder;
class WebHooks;
class FrameDatabase;
class MqttPublisher;

// What is done with each collected frame (frame processing; tests record),
// given as the frame reader read it. arrival: when the frame's last byte
// came in (or the time a capture holds for it).
using FrameHandler = void (*)(ProgramState& st, const Ax25Frame& frame, const Moment& arrival);

struct LinkSession {
    Uart& uart;
    LinkParameters parameters;
    bool sendTncSetup = true;
    // --plain: the end of a file input ends the program; in the full-screen
    // UI one line says so and the program runs on until an end key.
    bool endAtLinkEnd = false;
    Renderer* renderer = nullptr;  // may be null (tests)
    // Set once the renderer was told to keep the closing lines.
    bool closingLinesKept = false;
    FrameHandler onFrame = nullptr;  // null: processFrame
    // Our own line after the report lines, naming the real link; empty: none.
    Str255 connectionLine;
    // --write-pcap: every complete frame is recorded as it came; null: none.
    PcapWriter* recorder = nullptr;
    // --format: a line per frame on standard output; the display's own
    // lines of a frame are then not shown. Null: none.
    FrameLines* lines = nullptr;
    // --http: the web view is told of every frame and published to once a
    // second; its line follows the connection line. Null: none.
    WebHooks* web = nullptr;
    Str255 webLine;
    // --db and --mqtt: every frame of a port monitored goes into their
    // queues, and their lines are shown; null: none. Their start lines
    // follow the web view's.
    FrameDatabase* database = nullptr;
    MqttPublisher* mqtt = nullptr;
    Str255 databaseLine, mqttLine;
};

void receiveLoop(ProgramState& st, LinkSession& session);

// The bytes that switch the TNC into KISS mode: CAN CAN ESC @ K 1 CR CR
// twice, then the empty SMACK frame C0 80 C0 twice.
void sendTncSetup(Uart& uart, uint16_t port);
