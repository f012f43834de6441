// The command line: the classic -C (COM number), -B (baud rate) and
// -P (port address) with their upper-casing and $ hex, and the options of this
// system (--device, --tcp, --file, --pcap, --tnc-setup, --no-tnc-setup,
// --kiss-port, --write-pcap, --charset, --aprs, --format, --timestamps,
// --plain, --no-store, the searches of one run, --partial-files,
// --partial-mb, --dir, --help, --version).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "util/str255.h"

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
// The same two lines, then the connection line (connectionLine) when it is
// not empty.
void writeLinkReport(TextScreen& console, const LinkParameters& p, const Str255& connection);

// The serial device behind a PC port address: 3F8, 2F8, 3E8, 2E8 are
// /dev/ttyS0 to /dev/ttyS3; "" for any other address.
std::string serialDeviceForPort(uint16_t portAddress);

struct CommandLine {
    // Every argument that is not one of our options or its value, in order:
    // what -C, -B and -P are read from.
    std::vector<std::string> parameters;
    RunOptions run;
    bool help = false;
    bool version = false;
    LinkParameters linkParameters;
};

struct CommandLineResult {
    int exitCode = 0;     // 0 fine, 64 a bad option
    std::string message;  // the one line for standard error
    // Lines for standard error that do not stop the program: a single-dash
    // form of one of our options ("-tcp: did you mean --tcp?").
    std::vector<std::string> notes;
};

// Parses and checks the arguments (argv without the program name).
// Refused with 64: an argument starting with "--" that is not ours, an
// option without its value, more than one link, a --tcp address that is no
// HOST:PORT with a port 1-65535, a --kiss-port outside 0-15, a baud rate
// that gives no 16-bit divisor (below 2 or above 115200), a --partial-files
// or --partial-mb that is no count 0 to 999999999, and -C/-P choosing
// a port address that maps to no device when no other link is given.
// A single-dash form of one of our options keeps its classic reading (by
// its first letter as -C/-B/-P, or ignored) and adds a note.
CommandLineResult parseCommandLine(const std::vector<std::string>& args, CommandLine& out);

// The TNC set-up is sent on a serial device unless --no-tnc-setup; on a pty
// (a software modem) and on --tcp only with --tnc-setup; never on --file.
bool sendsTncSetup(const RunOptions& run, bool ptyDevice);

// Our own line after the two report lines, naming what is really listened
// to: " Verbindung: /dev/ttyUSB0 mit 9600 Baud, KISS-Port 0" (the speed the
// line is set to), " Verbindung: KISS-TCP localhost:8001, KISS-Port 0",
// " Verbindung: Datei x.kiss, KISS-Port 0" (paced: "..., abgespielt mit 9600
// Baud, ..."), " Verbindung: Standardeingabe, KISS-Port 0".
Str255 connectionLine(const RunOptions& run, const LinkParameters& p, bool ptyDevice, bool pacedFile);

// The line for standard error when the link cannot be opened: the reason,
// and for the serial port chosen by default or by -C/-P how to choose
// another link.
std::string linkFailureText(const CommandLine& cl, const std::string& reason);

// The project's own version (from the build).
inline constexpr const char* ProjectVersion = VESK_VERSION;

std::string usageText();
std::string versionText();
