// The Debian package as a station gets it: built from this build tree with
// CPack, unpacked into a scratch root, its program run, its systemd unit
// checked by systemd itself, and the manual page read as man shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/requirement.h"
#include "support/shell.h"

namespace {

// Standard output and error of the command together.
ShellResult run(const std::string& command) { return shell(command + " 2>&1"); }

// The number the command prints; -1 when it prints none.
long number(const std::string& command) {
    const ShellResult r = run(command);
    return r.status == 0 && !r.output.empty() && r.output[0] >= '0' && r.output[0] <= '9'
               ? std::stol(r.output)
               : -1;
}

std::string rendered(const std::string& manPage, std::string* warnings = nullptr) {
    ShellResult r = run("LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -E UTF-8 -l " + manPage + " 2>" +
                        (warnings ? manPage + ".warnings" : std::string("/dev/null")));
    if (warnings) {
        ShellResult w = run("cat " + manPage + ".warnings");
        *warnings = w.output;
    }
    return r.output;
}

TEST(Package, InstallsTheProgramTheUnitAndTheManualPage) {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
        REQUIRE_OR_SKIP(haveTool(tool), tool << " is not installed (Debian packages cmake, dpkg, dpkg-dev)");
    TempDir t;
    const std::string out = t.file("out"), root = t.file("root");
    ShellResult built =
        run("cpack -G DEB --config " + std::string(VESK_BUILD_DIR) + "/CPackConfig.cmake -B " + out);
    ASSERT_EQ(built.status, 0) << built.output;
    ShellResult deb = run("ls " + out + "/veskterm_*.deb");
    ASSERT_EQ(deb.status, 0) << deb.output;
    const std::string package = deb.output.substr(0, deb.output.find('\n'));
    std::string arch = run("dpkg --print-architecture").output;
    arch = arch.substr(0, arch.find('\n'));
    EXPECT_EQ(package, out + "/veskterm_" VESK_PROJECT_VERSION "_" + arch + ".deb");
    ShellResult info = run("dpkg-deb -f " + package + " Package Version Section Depends");
    EXPECT_NE(info.output.find("Package: veskterm"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Version: " VESK_PROJECT_VERSION), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Section: hamradio"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("libncursesw6"), std::string::npos) << info.output;
    // The web view's library, which the program loads only for --http.
    EXPECT_NE(info.output.find("libmicrohttpd12"), std::string::npos) << info.output;

    ASSERT_EQ(run("dpkg -x " + package + " " + root).status, 0);
    const std::string unit = root + "/usr/lib/systemd/system/veskterm@.service";
    const std::string manPage = root + "/usr/share/man/man1/veskterm.1.gz";
    const std::string sample = root + "/usr/share/veskterm/sample-channel.kiss";
    for (const std::string& file :
         {root + "/usr/bin/veskterm", unit, manPage, root + "/usr/share/doc/veskterm/examples/ttyUSB0.conf",
          root + "/usr/share/doc/veskterm/copyright", sample})
        EXPECT_EQ(run("test -f " + file).status, 0) << file << " is not in the package";
    // The manual page compressed, the same text as the source.
    EXPECT_EQ(
        run("gzip -dc " + manPage + " | cmp - " + std::string(VESK_SOURCE_DIR) + "/packaging/veskterm.1")
            .status,
        0);
    EXPECT_NE(run("head -1 " + root + "/usr/share/doc/veskterm/copyright").output.find("Format: "),
              std::string::npos);

    // The sample plays ten minutes at 9600 baud (960 bytes a second) and
    // shows a channel: the installed program plays it through to its end.
    EXPECT_GE(number("stat -c %s " + sample), 600L * 960);
    EXPECT_GE(
        number("mkdir " + t.file("demo") + " && " + root + "/usr/bin/veskterm --plain --no-store --file " +
               sample + " --dir " + t.file("demo") + " | grep -c 'Rundspruch des Ortsverbands Nr. '"),
        100)
        << "a new bulletin each round";

    // The installed program runs and names itself and its version.
    ShellResult version = run(root + "/usr/bin/veskterm --version");
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_NE(version.output.find("veskterm"), std::string::npos) << version.output;
    EXPECT_NE(version.output.find("Vesk/Dos/KISS"), std::string::npos) << version.output;
    EXPECT_NE(version.output.find(VESK_PROJECT_VERSION), std::string::npos) << version.output;

    // One instance per TNC, its link options from /etc/veskterm/NAME.conf,
    // an unprivileged user on the serial devices, its own data directory.
    ShellResult text = run("cat " + unit);
    for (const char* line : {"EnvironmentFile=/etc/veskterm/%i.conf",
                             "ExecStart=/usr/bin/veskterm --plain --dir %S/veskterm/%i $VESKTERM_OPTIONS",
                             "DynamicUser=yes", "SupplementaryGroups=dialout", "StateDirectory=veskterm/%i",
                             "Restart=on-failure", "StandardOutput=journal", "WantedBy=multi-user.target"})
        EXPECT_NE(text.output.find(std::string("\n") + line + "\n"), std::string::npos) << line;
    ShellResult example = run("cat " + root + "/usr/share/doc/veskterm/examples/ttyUSB0.conf");
    EXPECT_NE(example.output.find("\nVESKTERM_OPTIONS=--device /dev/ttyUSB0"), std::string::npos)
        << example.output;

    std::string warnings;
    std::string man = rendered(manPage, &warnings);
    EXPECT_NE(man.find("veskterm - packet-radio channel monitor"), std::string::npos) << man;
    EXPECT_NE(man.find("/usr/share/veskterm/sample-channel.kiss"), std::string::npos) << man;
    EXPECT_EQ(warnings, "");

    REQUIRE_OR_SKIP(haveTool("systemd-analyze"), "systemd-analyze is not installed (Debian package systemd)");
    // The unit as systemd reads it, in the scratch root with the example
    // environment file in place and the system's own targets beside it.
    ASSERT_EQ(run("mkdir -p " + root + "/etc/veskterm && cp " + root +
                  "/usr/share/doc/veskterm/examples/ttyUSB0.conf " + root + "/etc/veskterm/ && cp -rn " +
                  "/usr/lib/systemd/system/. " + root + "/usr/lib/systemd/system/")
                  .status,
              0);
    ShellResult verify = run("systemd-analyze verify --man=no --root=" + root + " veskterm@ttyUSB0.service");
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output.find("veskterm@"), std::string::npos) << verify.output;
}

TEST(Package, ManualPageCoversTheCommandLineFilesAndExitCodes) {
    REQUIRE_OR_SKIP(haveTool("man"), "man is not installed (Debian package man-db)");
    std::string warnings;
    TempDir t;
    ASSERT_EQ(
        run("cp " + std::string(VESK_SOURCE_DIR) + "/packaging/veskterm.1 " + t.file("veskterm.1")).status,
        0);
    const std::string man = rendered(t.file("veskterm.1"), &warnings);
    EXPECT_EQ(warnings, "");
    for (const char* option : {"-C",
                               "-B",
                               "-P",
                               "--device",
                               "--tcp",
                               "--file",
                               "--pcap",
                               "--write-pcap",
                               "--kiss-port",
                               "--charset",
                               "--aprs",
                               "--format",
                               "--timestamps",
                               "--tnc-setup",
                               "--no-tnc-setup",
                               "--plain",
                               "--no-store",
                               "--search-header",
                               "--hide-header",
                               "--search-data",
                               "--hide-data",
                               "--http",
                               "--http-host",
                               "--qth",
                               "--air-baud",
                               "--map-tiles",
                               "--map-attribution",
                               "WEB VIEW",
                               "--dir",
                               "--partial-files",
                               "--partial-mb",
                               "power loss",
                               "torn",
                               "--help",
                               "--version",
                               "KEYS",
                               "FILES",
                               "EXIT STATUS",
                               "Vesk.Ini",
                               "Veskterm.rpl",
                               "grows without bound",
                               "veskterm@INSTANCE.service",
                               "dialout",
                               "THE DISPLAY",
                               "UI^",
                               "UIv",
                               "UI+",
                               "RR1^",
                               "I11vD",
                               "\"binär\"",
                               "[fehlerhaft]",
                               "[SMACK]",
                               "Morse",
                               "/usr/share/veskterm/sample-channel.kiss"})
        EXPECT_NE(man.find(option), std::string::npos) << option;
    for (const char* code :
         {"\n       0      ", "\n       64     ", "\n       66     ", "\n       69     ", "\n       74     "})
        EXPECT_NE(man.find(code), std::string::npos) << "exit code" << code;
}

}  // namespace
