// The command line: the classic -C (COM number), -B (baud rate) and
// -P (port address) with their upper-casing and $ hex, and the options of this
// system (--device, --tcp, --file, --tnc-setup, --no-tnc-setup, --dir,
// --plain, --help, --version).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TextScreen;

// The serial-port parameters: COM number, baud rate and port
// address (0 = take it from the COM number).
struct LinkParameters {
    uint16_t comNumber = 2;
    int32_t baudRate = 4800;
    uint16_t portAddress = 0;
};

// Reads -C, -B and -P from the program parameters, in order: each is
// upper-cased, a later one wins, anything else is ignored; numbers are
// decimal or "$" hexadecimal. A port address of 0 is then taken from the
// COM number (COM1 3F8, COM2 2F8, COM3 3E8, COM4 2E8; 0 for any other).
LinkParameters readLinkParameters(const std::vector<std::string>& parameters);

// " Benutzt: Schnittstelle Com2: mit 4800 Baud, N,8,1" and
// " Aufruf: Veskterm -C2 -B4800 -P$02F8", each ending its line.
void writeLinkReport(TextScreen& console, const LinkParameters& p);

// The serial device behind a PC port address: 3F8, 2F8, 3E8, 2E8 are
// /dev/ttyS0 to /dev/ttyS3; "" for any other address.
std::string serialDeviceForPort(uint16_t portAddress);

enum class LinkKind : uint8_t { ComPort, Device, Tcp, File };
enum class TncSetup : uint8_t { Default, Send, Skip };

struct CommandLine {
    // Every argument that is not one of our options or its value, in order:
    // what -C, -B and -P are read from.
    std::vector<std::string> parameters;
    LinkKind link = LinkKind::ComPort;
    std::string linkTarget;  // device path, HOST:PORT or file path ("-": standard input)
    TncSetup tncSetup = TncSetup::Default;
    std::string dir = ".";
    bool plain = false;
    bool help = false;
    bool version = false;
    LinkParameters linkParameters;
};

struct CommandLineResult {
    int exitCode = 0;     // 0 fine, 64 a bad option
    std::string message;  // the one line for standard error
};

// Parses and checks the arguments (argv without the program name).
// Refused with 64: an argument starting with "--" that is not ours, an
// option without its value, more than one link, a baud rate that gives no
// 16-bit divisor (below 2 or above 115200), and -C/-P choosing a port
// address that maps to no device when no other link is given.
CommandLineResult parseCommandLine(const std::vector<std::string>& args, CommandLine& out);

// The TNC set-up is sent on serial links unless --no-tnc-setup, on --tcp
// only with --tnc-setup, never on --file.
bool sendsTncSetup(const CommandLine& cl);

std::string usageText();
std::string versionText();
