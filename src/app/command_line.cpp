#include "app/command_line.h"

#include "platform/text_screen.h"
#include "util/helpers.h"

LinkParameters readLinkParameters(const std::vector<std::string>& parameters) {
    LinkParameters p;
    for (const std::string& raw : parameters) {
        Str255 arg = upperGerman(raw);
        if (arg.size() < 2 || arg[0] != '-') continue;
        std::string_view rest = arg.view().substr(2);
        switch (arg[1]) {
            case 'C': p.comNumber = static_cast<uint16_t>(textToLong(rest)); break;
            case 'B': p.baudRate = textToLong(rest); break;
            case 'P': p.portAddress = static_cast<uint16_t>(textToLong(rest)); break;
            default: break;
        }
    }
    if (p.portAddress == 0) {
        switch (p.comNumber) {
            case 1: p.portAddress = 0x3F8; break;
            case 2: p.portAddress = 0x2F8; break;
            case 3: p.portAddress = 0x3E8; break;
            case 4: p.portAddress = 0x2E8; break;
            default: break;
        }
    }
    return p;
}

void writeLinkReport(TextScreen& console, const LinkParameters& p) {
    Str255 line = " Benutzt: Schnittstelle Com";
    appendText(line, wordToText(p.comNumber));
    appendText(line, ": mit ");
    appendText(line, longToText(p.baudRate));
    appendText(line, " Baud, N,8,1");
    console.write(line);
    console.endLine();
    line = " Aufruf: Veskterm -C";
    appendText(line, wordToText(p.comNumber));
    appendText(line, " -B");
    appendText(line, longToText(p.baudRate));
    appendText(line, " -P$");
    appendText(line, wordToHex(p.portAddress));
    console.write(line);
    console.endLine();
}

std::string serialDeviceForPort(uint16_t portAddress) {
    switch (portAddress) {
        case 0x3F8: return "/dev/ttyS0";
        case 0x2F8: return "/dev/ttyS1";
        case 0x3E8: return "/dev/ttyS2";
        case 0x2E8: return "/dev/ttyS3";
        default: return "";
    }
}

namespace {

CommandLineResult bad(std::string text) { return CommandLineResult{64, std::move(text)}; }

std::string hex4(uint16_t v) { return std::string(wordToHex(v).view()); }

}  // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& args, CommandLine& out) {
    int links = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-' || a[1] != '-') {
            out.parameters.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        if (std::size_t eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (name == "--device" || name == "--tcp" || name == "--file") {
            if (!takeValue() || value.empty()) return bad(name + " needs a value");
            if (++links > 1) return bad(name + ": only one of --device, --tcp and --file can be given");
            out.link = name == "--device" ? LinkKind::Device : name == "--tcp" ? LinkKind::Tcp : LinkKind::File;
            out.linkTarget = value;
        } else if (name == "--dir") {
            if (!takeValue() || value.empty()) return bad("--dir needs a directory");
            out.dir = value;
        } else if (hasValue) {
            return bad(name + " takes no value");
        } else if (name == "--tnc-setup") {
            out.tncSetup = TncSetup::Send;
        } else if (name == "--no-tnc-setup") {
            out.tncSetup = TncSetup::Skip;
        } else if (name == "--plain") {
            out.plain = true;
        } else if (name == "--help") {
            out.help = true;
        } else if (name == "--version") {
            out.version = true;
        } else {
            return bad("unknown option " + a + " (see --help)");
        }
    }
    if (out.help || out.version) return {};

    LinkParameters& p = out.linkParameters;
    p = readLinkParameters(out.parameters);
    if (p.baudRate < 2 || p.baudRate > 115200)
        return bad("-B" + std::to_string(p.baudRate) + ": the baud rate must be 2 to 115200");
    if (out.link == LinkKind::ComPort) {
        if (p.portAddress == 0)
            return bad("-C" + std::to_string(p.comNumber) +
                       ": no serial port for this COM number (1 to 4, or use -P, --device, --tcp or --file)");
        std::string device = serialDeviceForPort(p.portAddress);
        if (device.empty())
            return bad("-P$" + hex4(p.portAddress) +
                       ": no serial device for this port address (3F8, 2F8, 3E8 or 2E8, or use --device)");
        out.linkTarget = device;
    }
    return {};
}

bool sendsTncSetup(const CommandLine& cl) {
    switch (cl.link) {
        case LinkKind::File: return false;
        case LinkKind::Tcp: return cl.tncSetup == TncSetup::Send;
        default: return cl.tncSetup != TncSetup::Skip;
    }
}

std::string usageText() {
    return "Usage: veskterm [-C<n>] [-B<baud>] [-P<addr>] [--device PATH | --tcp HOST:PORT | --file PATH]\n"
           "                [--tnc-setup | --no-tnc-setup] [--plain] [--dir DIR] [--help] [--version]\n"
           "\n"
           "Packet-radio channel monitor: shows every AX.25 frame a KISS TNC hears.\n"
           "It never transmits to the channel.\n"
           "\n"
           "Link (one of):\n"
           "  -C<n>             COM port 1-4 = /dev/ttyS0-3 (default 2)\n"
           "  -P<addr>          port address 3F8, 2F8, 3E8, 2E8 instead of -C (decimal, or $hex: -P$3F8)\n"
           "  --device PATH     a serial device or pty (USB or Bluetooth TNC, a modem's pty)\n"
           "  --tcp HOST:PORT   KISS over TCP from a soundcard modem (usually port 8001)\n"
           "  --file PATH       a raw KISS byte stream from a file, or - for standard input\n"
           "\n"
           "  -B<baud>          line speed, 2-115200 (default 4800); a file plays at baud/10 bytes/s\n"
           "  --tnc-setup       send the TNC set-up bytes (default on a serial line, not on --tcp)\n"
           "  --no-tnc-setup    do not send them (a TNC that starts in KISS mode)\n"
           "  --plain           no full-screen display: one line of text per output line\n"
           "  --dir DIR         data directory for Vesk.Ini, Veskterm.rpl, SPY/, BBS/ (default .)\n"
           "  --help, --version\n"
           "\n"
           "Keys in the full-screen display: X, Esc or Ctrl+C end the program.\n";
}

std::string versionText() { return "veskterm (Vesk/Dos/KISS) 9.11.96 960726\n"; }
