#include "app/command_line.h"

#include <array>
#include <string_view>

#include "config/settings.h"
#include "link/host_link.h"
#include "link/line_speed.h"
#include "link/uart.h"
#include "platform/cp437.h"
#include "platform/text_screen.h"
#include "serve/host_check.h"
#include "util/helpers.h"

LinkParameters readLinkParameters(const std::vector<std::string>& parameters) {
    LinkParameters p;
    for (const std::string& raw : parameters) {
        Str255 arg = upperGerman(raw);
        if (arg.size() < 2 || arg[0] != '-') continue;
        std::string_view rest = arg.view().substr(2);
        switch (arg[1]) {
            case 'C':
                p.comNumber = static_cast<uint16_t>(textToLong(rest));
                break;
            case 'B':
                p.baudRate = textToLong(rest);
                break;
            case 'P':
                p.portAddress = static_cast<uint16_t>(textToLong(rest));
                break;
            default:
                break;
        }
    }
    if (p.portAddress == 0) {
        switch (p.comNumber) {
            case 1:
                p.portAddress = 0x3F8;
                break;
            case 2:
                p.portAddress = 0x2F8;
                break;
            case 3:
                p.portAddress = 0x3E8;
                break;
            case 4:
                p.portAddress = 0x2E8;
                break;
            default:
                break;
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

void writeLinkReport(TextScreen& console, const LinkParameters& p, const Str255& connection) {
    writeLinkReport(console, p);
    if (connection.empty()) return;
    console.write(connection);
    console.endLine();
}

std::string serialDeviceForPort(uint16_t portAddress) {
    switch (portAddress) {
        case 0x3F8:
            return "/dev/ttyS0";
        case 0x2F8:
            return "/dev/ttyS1";
        case 0x3E8:
            return "/dev/ttyS2";
        case 0x2E8:
            return "/dev/ttyS3";
        default:
            return "";
    }
}

namespace {

CommandLineResult bad(std::string text) { return CommandLineResult{64, std::move(text), {}}; }

std::string hex4(uint16_t v) { return std::string(wordToHex(v).view()); }

// The names of our long options, which a single-dash form is checked against.
constexpr std::string_view LongOptionNames[] = {
    "device",
    "tcp",
    "file",
    "pcap",
    "write-pcap",
    "tnc-setup",
    "no-tnc-setup",
    "kiss-port",
    "charset",
    "aprs",
    "format",
    "plain",
    "dir",
    "help",
    "version",
    "no-store",
    "search-header",
    "hide-header",
    "search-data",
    "hide-data",
    "partial-files",
    "partial-mb",
    "http",
    "http-host",
    "qth",
    "air-baud",
    "map-tiles",
    "map-attribution",
    "db",
    "db-days",
    "mqtt",
    "mqtt-ca",
    "mqtt-qos",
    "station",
    "mqtt-password-file",
};

bool sameIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lowerChar(text[i]) != lower[i]) return false;
    return true;
}

// "-h", "-H" and "-help" in any case, which the classic reading ignores, ask
// for the help as --help does.
bool asksForHelp(std::string_view arg) {
    return sameIgnoringCase(arg, "-h") || sameIgnoringCase(arg, "-help");
}

// "-tcp", "-Plain", "-dir=x": the long option meant, or "" for none.
std::string_view longOptionMeant(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return {};
    std::string_view name = arg.substr(1);
    name = name.substr(0, name.find('='));
    for (std::string_view option : LongOptionNames)
        if (sameIgnoringCase(name, option)) return option;
    return {};
}

// A KISS port: 0-15 in decimal, or "all" (AllKissPorts).
bool parseKissPort(std::string_view text, uint8_t& port) {
    if (text == "all") {
        port = AllKissPorts;
        return true;
    }
    if (text.empty()) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 15) return false;
    }
    port = static_cast<uint8_t>(value);
    return true;
}

// --search-header, --hide-header, --search-data, --hide-data: the search
// they set and its mode; null for any other name.
RunSearch* searchOption(const std::string& name, RunOptions& run, uint8_t& mode) {
    mode = name.rfind("--search-", 0) == 0 ? SearchMode::Include : SearchMode::Exclude;
    if (name == "--search-header" || name == "--hide-header") return &run.headerSearch;
    if (name == "--search-data" || name == "--hide-data") return &run.dataSearch;
    return nullptr;
}

// The expression of a search option, typed in the terminal's UTF-8: kept in
// code page 437 as the keys would have typed it. "" when it is fine, else
// why not.
std::string setSearch(RunSearch& search, const std::string& name, uint8_t mode, const std::string& value) {
    const bool header = name.find("header") != std::string::npos;
    const std::string other = mode == SearchMode::Include ? (header ? "--hide-header" : "--hide-data")
                                                          : (header ? "--search-header" : "--search-data");
    if (search.mode != 0 && search.mode != mode) return name + ": " + other + " is given too: one of them";
    if (value.empty()) return name + " needs an expression";
    std::string cp437;
    if (!utf8ToCp437Exactly(value, cp437))
        return name + " " + value + ": a character that code page 437 does not have, or no UTF-8";
    if (cp437.size() > Str255::capacity) return name + ": at most 255 characters";
    search.mode = mode;
    search.expression = std::string_view(cp437);
    return "";
}

// A bound: a decimal count 0 to 999999999 (0: no bound).
bool parseBound(std::string_view text, int64_t& bound) {
    if (text.empty() || text.size() > 9) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    bound = value;
    return true;
}

}  // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& args, CommandLine& out) {
    RunOptions& run = out.run;
    std::vector<std::string> notes;
    int links = 0;
    std::array<bool, KissPorts> airBaudGiven{};
    // The web view's options other than --http itself, for the check that
    // they come with it.
    std::string webOption;
    // The same for the database and MQTT.
    std::string dbOption, mqttOption;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (asksForHelp(a)) {
            out.help = true;
            continue;
        }
        if (a.size() < 2 || a[0] != '-' || a[1] != '-') {
            // The classic reading stands (-C/-B/-P by the first letter,
            // anything else ignored); a long option of ours written with
            // one dash is pointed out.
            if (std::string_view meant = longOptionMeant(a); !meant.empty()) {
                std::string_view typed = std::string_view(a).substr(0, a.find('='));
                notes.push_back(std::string(typed) + ": did you mean --" + std::string(meant) + "?");
            }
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
        if (name == "--device" || name == "--tcp" || name == "--file" || name == "--pcap") {
            if (!takeValue() || value.empty()) return bad(name + " needs a value");
            if (++links > 1)
                return bad(name + ": only one of --device, --tcp, --file and --pcap can be given");
            run.link = name == "--device" ? LinkKind::Device
                       : name == "--tcp"  ? LinkKind::Tcp
                       : name == "--file" ? LinkKind::File
                                          : LinkKind::Pcap;
            run.linkTarget = value;
            std::string host;
            uint16_t port = 0;
            if (run.link == LinkKind::Tcp && !parseHostPort(value, host, port))
                return bad("--tcp " + value + ": expected HOST:PORT with a port 1 to 65535");
        } else if (name == "--kiss-port") {
            if (!takeValue()) return bad("--kiss-port needs a port number 0 to 15 or all");
            if (!parseKissPort(value, run.kissPort))
                return bad("--kiss-port " + value + ": a KISS port is 0 to 15, or all for every port");
            run.kissPortGiven = true;
        } else if (uint8_t mode = 0; RunSearch* search = searchOption(name, run, mode)) {
            if (!takeValue()) return bad(name + " needs an expression");
            if (std::string why = setSearch(*search, name, mode, value); !why.empty()) return bad(why);
        } else if (name == "--dir") {
            if (!takeValue() || value.empty()) return bad("--dir needs a directory");
            run.dir = value;
        } else if (name == "--write-pcap") {
            if (!takeValue() || value.empty()) return bad("--write-pcap needs a file");
            run.writePcap = value;
        } else if (name == "--partial-files" || name == "--partial-mb") {
            int64_t& bound = name == "--partial-files" ? run.partialFiles : run.partialMb;
            if (!takeValue() || !parseBound(value, bound))
                return bad(name + " " + value + ": a number 0 to 999999999 (0: no bound)");
        } else if (name == "--http") {
            if (!takeValue()) return bad("--http needs [ADDR:]PORT");
            if (std::string why = readHttpOption(value, run.web); !why.empty()) return bad(why);
        } else if (name == "--http-host") {
            if (!takeValue() || value.empty()) return bad("--http-host needs a host name");
            if (HostCheck::hostName(value).empty() || value.find(':') != std::string::npos)
                return bad("--http-host " + value + ": a host name (letters, digits, '-' and '.')");
            run.web.hosts.push_back(value);
            webOption = name;
        } else if (name == "--qth") {
            if (!takeValue()) return bad("--qth needs LAT,LON");
            if (std::string why = readQthOption(value, run.web); !why.empty()) return bad(why);
            webOption = name;
        } else if (name == "--air-baud") {
            if (!takeValue()) return bad("--air-baud needs N or PORT:N");
            if (std::string why = readAirBaudOption(value, run.web, airBaudGiven); !why.empty())
                return bad(why);
            webOption = name;
        } else if (name == "--map-tiles") {
            if (!takeValue()) return bad("--map-tiles needs a URL template");
            if (std::string why = readMapTilesOption(value, run.web); !why.empty()) return bad(why);
            webOption = name;
        } else if (name == "--map-attribution") {
            if (!takeValue() || value.empty()) return bad("--map-attribution needs a text");
            run.web.mapAttribution = value;
            webOption = name;
        } else if (name == "--db") {
            if (!takeValue() || value.empty()) return bad("--db needs a file");
            run.db.enabled = true;
            run.db.path = value;
        } else if (name == "--db-days") {
            int64_t days = 0;
            if (!takeValue() || !parseBound(value, days) || days > 100000)
                return bad("--db-days " + value + ": a number of days 0 to 100000 (0: keep every frame)");
            run.db.days = static_cast<int>(days);
            dbOption = name;
        } else if (name == "--mqtt") {
            if (!takeValue()) return bad("--mqtt needs mqtt://[NAME@]HOST[:PORT]/PREFIX");
            if (std::string why = readMqttOption(value, run.mqtt); !why.empty()) return bad(why);
        } else if (name == "--mqtt-ca" || name == "--mqtt-password-file") {
            if (!takeValue() || value.empty()) return bad(name + " needs a file");
            (name == "--mqtt-ca" ? run.mqtt.caFile : run.mqtt.passwordFile) = value;
            mqttOption = name;
        } else if (name == "--mqtt-qos") {
            if (!takeValue() || (value != "0" && value != "1"))
                return bad("--mqtt-qos " + value + ": 0 or 1");
            run.mqtt.qos = value == "1" ? 1 : 0;
            mqttOption = name;
        } else if (name == "--station") {
            if (!takeValue()) return bad("--station needs a name");
            if (std::string why = checkTopicPart(name, value, true); !why.empty()) return bad(why);
            run.mqtt.station = value;
            mqttOption = name;
        } else if (name == "--charset") {
            if (!takeValue() || !charsetFromName(value, run.charset))
                return bad("--charset " + value + ": one of cp437, latin1, utf8");
        } else if (name == "--format") {
            if (!takeValue() || (value != "tnc2" && value != "json"))
                return bad("--format " + value + ": one of tnc2, json");
            run.format = value == "tnc2" ? OutputFormat::Tnc2 : OutputFormat::Json;
            run.plain = true;
        } else if (hasValue) {
            return bad(name + " takes no value");
        } else if (name == "--tnc-setup") {
            run.tncSetup = TncSetup::Send;
        } else if (name == "--no-tnc-setup") {
            run.tncSetup = TncSetup::Skip;
        } else if (name == "--plain") {
            run.plain = true;
        } else if (name == "--no-store") {
            run.noStore = true;
        } else if (name == "--aprs") {
            run.aprs = true;
        } else if (name == "--timestamps") {
            run.timestamps = true;
        } else if (name == "--help") {
            out.help = true;
        } else if (name == "--version") {
            out.version = true;
        } else {
            return bad("unknown option " + a + " (see --help)");
        }
    }
    CommandLineResult ok;
    ok.notes = std::move(notes);
    if (out.help || out.version) return ok;
    if (run.timestamps && run.format != OutputFormat::Tnc2)
        return bad("--timestamps goes with --format tnc2 (json lines always carry the time)");
    if (!run.writePcap.empty() && run.writePcap == "-")
        return bad("--write-pcap -: standard output carries the monitor's lines; give a file");
    if (!webOption.empty() && !run.web.enabled) return bad(webOption + " goes with --http");
    if (!run.web.mapAttribution.empty() && run.web.mapTiles.empty())
        return bad("--map-attribution goes with --map-tiles");
    if (!dbOption.empty() && !run.db.enabled) return bad(dbOption + " goes with --db");
    if (!mqttOption.empty() && !run.mqtt.enabled) return bad(mqttOption + " goes with --mqtt");
    if (!run.mqtt.caFile.empty() && !run.mqtt.tls) return bad("--mqtt-ca goes with an mqtts:// broker");
    if (!run.mqtt.passwordFile.empty() && run.mqtt.user.empty())
        return bad("--mqtt-password-file: the password needs a user name, mqtt://NAME@HOST/...");
    if (run.mqtt.enabled && run.mqtt.station.empty()) {
        run.mqtt.station = defaultStationName();
        if (run.mqtt.station.empty())
            return bad("--mqtt: the host name is no topic level; give the station's name with --station");
    }

    LinkParameters& p = out.linkParameters;
    p = readLinkParameters(out.parameters);
    CommandLineResult refused;
    if (p.baudRate < 2 || p.baudRate > 115200)
        refused = bad("-B" + std::to_string(p.baudRate) + ": the baud rate must be 2 to 115200");
    else if (run.link == LinkKind::ComPort && p.portAddress == 0)
        refused = bad("-C" + std::to_string(p.comNumber) +
                      ": no serial port for this COM number (1 to 4, or use -P, --device, --tcp or --file)");
    else if (run.link == LinkKind::ComPort && serialDeviceForPort(p.portAddress).empty())
        refused = bad("-P$" + hex4(p.portAddress) +
                      ": no serial device for this port address (3F8, 2F8, 3E8 or 2E8, or use --device)");
    if (refused.exitCode != 0) {
        refused.notes = std::move(ok.notes);
        return refused;
    }
    if (run.link == LinkKind::ComPort) run.linkTarget = serialDeviceForPort(p.portAddress);
    return ok;
}

bool sendsTncSetup(const RunOptions& run, bool ptyDevice) {
    switch (run.link) {
        case LinkKind::File:
        case LinkKind::Pcap:
            return false;
        case LinkKind::Tcp:
            return run.tncSetup == TncSetup::Send;
        default:
            return ptyDevice ? run.tncSetup == TncSetup::Send : run.tncSetup != TncSetup::Skip;
    }
}

Str255 connectionLine(const RunOptions& run, const LinkParameters& p, bool ptyDevice, bool pacedFile) {
    Str255 line = " Verbindung: ";
    switch (run.link) {
        case LinkKind::ComPort:
        case LinkKind::Device:
            // The speed the line is set to: the standard speed nearest to
            // 115200 / divisor, as the UART set-up programs it.
            appendText(line, run.linkTarget);
            if (ptyDevice) appendText(line, " (pty)");
            appendText(line, " mit ");
            appendText(
                line, longToText(static_cast<int32_t>(baudOfSpeed(speedForDivisor(divisorFor(p.baudRate))))));
            appendText(line, " Baud");
            break;
        case LinkKind::Tcp:
            appendText(line, "KISS-TCP ");
            appendText(line, run.linkTarget);
            break;
        case LinkKind::File:
        case LinkKind::Pcap:
            if (run.linkTarget == "-") {
                appendText(line, "Standardeingabe");
            } else {
                appendText(line, run.link == LinkKind::Pcap ? "Mitschnitt " : "Datei ");
                appendText(line, run.linkTarget);
            }
            if (pacedFile) {
                appendText(line, ", abgespielt mit ");
                appendText(line, longToText(p.baudRate));
                appendText(line, " Baud");
            }
            break;
    }
    if (run.kissPort == AllKissPorts) {
        appendText(line, ", alle KISS-Ports");
    } else {
        appendText(line, ", KISS-Port ");
        appendText(line, wordToText(run.kissPort));
    }
    if (!run.writePcap.empty()) {
        appendText(line, ", aufgezeichnet in ");
        appendText(line, run.writePcap);
    }
    return line;
}

std::string linkFailureText(const CommandLine& cl, const std::string& reason) {
    if (cl.run.link != LinkKind::ComPort) return reason;
    return reason + " (COM" + std::to_string(cl.linkParameters.comNumber) +
           "; for another link use --device PATH, --tcp HOST:PORT or --file PATH, see --help)";
}

std::string usageText() {
    return "Usage: veskterm [-C<n>] [-B<baud>] [-P<addr>]\n"
           "                [--device PATH | --tcp HOST:PORT | --file PATH | --pcap PATH]\n"
           "                [--tnc-setup | --no-tnc-setup] [--kiss-port N|all] [--write-pcap PATH]\n"
           "                [--charset cp437|latin1|utf8] [--aprs] [--plain | --format tnc2|json "
           "[--timestamps]]\n"
           "                [--no-store] [--search-header|--hide-header EXPR] [--search-data|--hide-data "
           "EXPR]\n"
           "                [--partial-files N] [--partial-mb N]\n"
           "                [--http [ADDR:]PORT [--http-host NAME] [--qth LAT,LON] [--air-baud [P:]N]\n"
           "                 [--map-tiles URL [--map-attribution TEXT]]]\n"
           "                [--db PATH [--db-days N]]\n"
           "                [--mqtt URL [--station NAME] [--mqtt-qos 0|1] [--mqtt-ca FILE]\n"
           "                 [--mqtt-password-file FILE]]\n"
           "                [--dir DIR] [--help] [--version]\n"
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
           "  --pcap PATH       a capture file of link type AX.25 KISS (202) or AX.25 (3)\n"
           "\n"
           "  -B<baud>          line speed, 2-115200 (default 4800); a file plays at baud/10 bytes/s\n"
           "  --tnc-setup       send the TNC set-up bytes (default only on a serial line,\n"
           "                    not on a pty nor on --tcp)\n"
           "  --no-tnc-setup    do not send them (a TNC that starts in KISS mode)\n"
           "  --kiss-port N     the KISS port monitored, 0-15 (default 0; modems with several radios);\n"
           "                    the other ports' frames are counted and not shown\n"
           "  --kiss-port all   every port, each frame's line preceded by its port (1:)\n"
           "  --write-pcap PATH record every frame as received in a capture file (link type 202;\n"
           "                    an existing one is appended to)\n"
           "  --charset NAME    received text is cp437 (default), latin1 or utf8\n"
           "  --aprs            decode APRS packets: one or two lines after the text\n"
           "  --plain           no full-screen display: one line of text per output line\n"
           "  --format tnc2     standard output: one TNC2 monitor line per frame, nothing else\n"
           "  --format json     standard output: one JSON object per frame (JSON Lines)\n"
           "  --timestamps      with --format tnc2: the local time of arrival before each line\n"
           "  --no-store        decode and show only: no replay file, spy or mail store, Vesk.Ini\n"
           "                    read but not written, nothing made (for looking at captures)\n"
           "  --search-header EXPR, --hide-header EXPR\n"
           "                    for this run show only, or hide, the frames whose header holds EXPR\n"
           "  --search-data EXPR, --hide-data EXPR\n"
           "                    the same for the frames' data (Vesk.Ini keeps its own searches)\n"
           "  --partial-files N keep at most N partial broadcast files in BBS/ (default 1000);\n"
           "                    beyond it the one changed longest ago is removed (0: no bound)\n"
           "  --partial-mb N    the same for their size, N MB (default 64; 0: no bound)\n"
           "  --http [ADDR:]PORT  a read-only web view and metrics on PORT of 127.0.0.1, or of ADDR\n"
           "                    (0.0.0.0:8080, [::]:8080 to reach it from the network)\n"
           "  --http-host NAME  another host name the web view answers to (a reverse proxy's)\n"
           "  --qth LAT,LON     the station's position in degrees: distance and bearing of stations\n"
           "  --air-baud [P:]N  the radio's bit rate (default 1200), for all ports or KISS port P\n"
           "  --map-tiles URL   the map's tile server, https://.../{z}/{x}/{y}.png (default: none)\n"
           "  --map-attribution TEXT  the tile server's attribution shown on the map\n"
           "  --db PATH         keep every frame shown in an SQLite database (WAL), and the stations\n"
           "  --db-days N       remove frames older than N days, once an hour (default 90; 0: keep all)\n"
           "  --mqtt URL        publish each frame's JSON object to an MQTT broker:\n"
           "                    mqtt://[NAME@]HOST[:PORT]/PREFIX or mqtts://... (TLS); topics\n"
           "                    PREFIX/STATION/frames/PORT and PREFIX/STATION/status (retained)\n"
           "  --station NAME    the station's name in the topics (default: the host name)\n"
           "  --mqtt-qos 0|1    0 (default) or 1: every message acknowledged by the broker\n"
           "  --mqtt-ca FILE    the CA certificate an mqtts:// broker's certificate is checked against\n"
           "  --mqtt-password-file FILE  the broker's password, its first line (or in the\n"
           "                    environment: VESKTERM_MQTT_PASSWORD; never on the command line)\n"
           "  --dir DIR         data directory for Vesk.Ini, Veskterm.rpl, SPY/, BBS/ (default .)\n"
           "  --help, -h, --version\n"
           "\n"
           "Keys in the full-screen display: X, Esc or Ctrl+C end the program (Ctrl+C also in a pause).\n"
           "The sample channel: veskterm -B9600 --file /usr/share/veskterm/sample-channel.kiss --dir DIR\n";
}

std::string versionText() {
    return std::string("veskterm ") + ProjectVersion +
           "\n"
           "Vesk/Dos/KISS 9.11.96 960726 - Monitor f\xC3\xBCr KISS-TNCs\n";
}
