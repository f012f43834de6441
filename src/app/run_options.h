// What the command line chose for this run beyond the classic -C, -B and -P:
// the link, the TNC set-up, the output, the data directory and the KISS port
// monitored. These choices hold for one run only; they are never part of
// Settings, which are saved to Vesk.Ini.
#pragma once

#include <cstdint>
#include <string>

enum class LinkKind : uint8_t { ComPort, Device, Tcp, File };
enum class TncSetup : uint8_t { Default, Send, Skip };

struct RunOptions {
    LinkKind link = LinkKind::ComPort;
    std::string linkTarget;  // device path, HOST:PORT or file path ("-": standard input)
    TncSetup tncSetup = TncSetup::Default;
    std::string dir = ".";
    bool plain = false;
    // The KISS port whose data frames are monitored (the high nibble of the
    // command byte), 0-15.
    uint8_t kissPort = 0;
};
