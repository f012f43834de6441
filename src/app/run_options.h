// What the command line chose for this run beyond the classic -C, -B and -P:
// the link, the TNC set-up, the output, the data directory, the KISS port
// monitored, the charset of received text, APRS decoding, a recording,
// storing nothing, the searches of this run, the bounds on partial
// broadcast files, the web view, the frame database and MQTT.
// These choices hold for one run only; they are never part of Settings,
// which are saved to Vesk.Ini.
#pragma once

#include <cstdint>
#include <string>

#include "decoders/ax25_raw.h"
#include "platform/charset.h"
#include "util/str255.h"

// A search set for one run from the command line (--search-header,
// --hide-header, --search-data, --hide-data): its SearchMode (0 when none
// was given) and its expression in code page 437.
struct RunSearch {
    uint8_t mode = 0;
    Str255 expression;
};
#include "serve/frame_database.h"
#include "serve/mqtt_options.h"
#include "serve/web_options.h"

enum class LinkKind : uint8_t { ComPort, Device, Tcp, File, Pcap };
enum class TncSetup : uint8_t { Default, Send, Skip };
// What standard output carries: the display's lines (--plain), or one line
// per frame for other programs (--format tnc2, --format json).
enum class OutputFormat : uint8_t { Display, Tnc2, Json };

struct RunOptions {
    LinkKind link = LinkKind::ComPort;
    std::string linkTarget;  // device path, HOST:PORT or file path ("-": standard input)
    TncSetup tncSetup = TncSetup::Default;
    std::string dir = ".";
    bool plain = false;
    // The KISS port whose data frames are monitored (the high nibble of the
    // command byte), 0-15, or AllKissPorts (--kiss-port all).
    uint8_t kissPort = 0;
    bool kissPortGiven = false;  // --kiss-port was given (the lines then show the port)
    Charset charset = Charset::Cp437;
    bool aprs = false;
    OutputFormat format = OutputFormat::Display;
    bool timestamps = false;  // --format tnc2: the local time of arrival first
    std::string writePcap;    // a capture file every frame is recorded in
    // --no-store: decode and show only; the data directory is left as it was.
    bool noStore = false;
    RunSearch headerSearch, dataSearch;
    // Bounds on the partial broadcast files kept in BBS (0: none).
    int64_t partialFiles = 1000;
    int64_t partialMb = 64;
    WebOptions web;      // --http and what goes with it
    DatabaseOptions db;  // --db, --db-days
    MqttOptions mqtt;    // --mqtt and what goes with it
};
