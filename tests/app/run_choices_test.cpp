// Choices of the command line for one run, as a user meets them: --no-store
// leaves the data directory as it was whatever Vesk.Ini says, the searches
// given on the command line filter as the keys would while Vesk.Ini keeps
// what it held, and a channel with APRS heard without --aprs says once that
// the switch decodes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/channel_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/whole_program.h"
#include "ui/ui_state.h"

namespace {

using Bytes = ax25::Bytes;

const std::string Sample = std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss";
const Child::Options FixedTime{false, true, {"VESKTERM_FIXED_TIME=1996-12-21 09:05:07", "NO_COLOR=1"}};

// Every file and directory below `root` with its contents ("<dir>" for a directory).
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(e.path(), root).string();
        if (e.is_directory()) {
            entries[name] = "<dir>";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return entries;
}

// Every store on: the spy, bulletins in sessions, broadcast files, HTML indexes.
const std::string EveryStoreOn = "Spy=true\r\nMailSpy=true\r\nBCRx=true\r\nIdxHTML=true\r\n";

TEST(NoStore, LeavesTheDataDirectoryAsItWasWhateverVeskIniSays) {
    TempDir temp;
    for (const char* data : {"kept", "stored"}) {
        std::filesystem::create_directories(temp.file(std::string(data) + "/BBS"));
        temp.write(std::string(data) + "/Vesk.Ini", EveryStoreOn);
        // What a crash left: a record cut short, a state not yet renamed.
        temp.write(std::string(data) + "/BBS/BID.MON", std::string("\x04TORN", 5));
        temp.write(std::string(data) + "/BBS/0000012A.$WT", "half a state");
    }
    const auto before = snapshot(temp.file("kept"));

    Child kept({"--plain", "--no-store", "--file", Sample, "--dir", temp.file("kept")}, FixedTime);
    ASSERT_EQ(kept.wait(30000), 0) << kept.err;
    EXPECT_EQ(snapshot(temp.file("kept")), before);
    // It decoded and showed the channel all the same.
    EXPECT_NE(kept.out.find(", Einstellungen aus Vesk.Ini, speichert nichts\n"), std::string::npos)
        << kept.out;
    EXPECT_NE(kept.out.find("░░AX25░DL1ABC»DB0ZDF-10 (DB0HHB) I00v Text"), std::string::npos);

    // The same run storing: this Vesk.Ini fills the directory.
    Child stored({"--plain", "--file", Sample, "--dir", temp.file("stored")}, FixedTime);
    ASSERT_EQ(stored.wait(30000), 0) << stored.err;
    for (const char* made : {"stored/Veskterm.rpl", "stored/SPY", "stored/SPY_IDX.HTM", "stored/BBS/BID.MON"})
        EXPECT_TRUE(temp.exists(made)) << made;
    EXPECT_EQ(temp.read("stored/BBS/BID.MON").size() % 26, 0u);
    EXPECT_FALSE(temp.exists("stored/BBS/0000012A.$WT"));
}

// The keys of the storing switches answer with one line and change
// nothing; the status page shows the switches off though Vesk.Ini has them on.
TEST(NoStore, TheStoringKeysSaySoAndThePageShowsTheSwitchesOff) {
    RunOptions run;
    run.noStore = true;
    WholeProgram p(EveryStoreOn, 25, run);
    const std::string page = "T=Textk\x94rper(AN) R=Broadcast RX(aus,0/0) M=MailSpy(aus,0/0) S=Spy(aus,0)";
    EXPECT_EQ(p.screen.windowRowText(Window::Status, 1).substr(0, page.size()), page);
    p.screen.setAttribute(p.st.settings.Farbe_Vesk_Default);
    for (char key : {'P', 's', 'M', 'r'}) EXPECT_FALSE(p.key(static_cast<uint8_t>(key)));
    const std::string said = "Dieser Lauf speichert nichts (--no-store)";
    const std::vector<std::string> rows = p.trafficLines();
    const auto first = std::find(rows.begin(), rows.end(), said);
    ASSERT_NE(first, rows.end());
    const int row = static_cast<int>(first - rows.begin()) + 1;
    for (int r = row; r < row + 4; ++r) EXPECT_EQ(p.trafficRow(r), said) << r;
    EXPECT_EQ(p.trafficRow(row + 4), "");
    EXPECT_EQ(p.screen.cell(row, 1).attr, p.st.settings.Farbe_Systemmeldung);
    EXPECT_EQ(p.screen.windowRowText(Window::Status, 1).substr(0, page.size()), page);
    EXPECT_EQ(p.st.replay.mode, ReplayMode::Off);
    p.play(channel::iFrame("DL1ABC", "DB0ZDF-10", 0, 0, "l\r"));
    p.end();
    EXPECT_EQ(p.temp.read("Vesk.Ini"), EveryStoreOn);
    EXPECT_FALSE(p.temp.exists("SPY"));
}

// The channel of the search tests: texts with and without "März" (typed in
// UTF-8, sent in code page 437), from two stations.
std::string writeChannel(const TempDir& temp) {
    const std::string path = temp.file("channel.kiss");
    channel::writeKissFile(path, {channel::uiFrame("DL1ABC", "CQ", "Treffen im M\x84rz\r"),
                                  channel::uiFrame("DB0ABC", "CQ", "Bake im M\x84rz\r"),
                                  channel::uiFrame("DL1ABC", "CQ", "Treffen im April\r"),
                                  channel::uiFrame("DK5QM", "CQ", "Marz ohne Umlaut\r")});
    return path;
}

// The output without our connection line, which names what was read.
std::string withoutConnectionLine(std::string out) {
    const std::size_t at = out.find(" Verbindung: ");
    if (at != std::string::npos) out.erase(at, out.find('\n', at) + 1 - at);
    return out;
}

TEST(RunSearches, FilterAsTheKeysWouldAndLeaveVeskIniAsItWas) {
    TempDir temp;
    const std::string channel = writeChannel(temp);
    std::filesystem::create_directories(temp.file("given"));
    std::filesystem::create_directories(temp.file("keyed"));
    // A Vesk.Ini as the program writes it, with searches of its own.
    temp.write("given/Vesk.Ini", "SuchData=2\r\nSuchDataString=alt\r\nSuchHeaderString=DL9\r\n");
    Child first({"--plain", "--file", channel, "--dir", temp.file("given")}, FixedTime);
    ASSERT_EQ(first.wait(), 0) << first.err;
    const std::string settings = temp.read("given/Vesk.Ini");
    ASSERT_NE(
        settings.find("\r\nSuchData=2\r\nSuchDataString=alt\r\nSuchHeader=0\r\nSuchHeaderString=DL9\r\n"),
        std::string::npos)
        << settings;

    Child given({"--plain", "--file", channel, "--search-data", "März", "--hide-header", "fm DB0ABC", "--dir",
                 temp.file("given")},
                FixedTime);
    ASSERT_EQ(given.wait(), 0) << given.err;
    EXPECT_EQ(temp.read("given/Vesk.Ini"), settings);

    // What the keys leave: D März Enter Ctrl+D, H fm DB0ABC Enter Ctrl+H Ctrl+H.
    temp.write("keyed/Vesk.Ini",
               "SuchData=1\r\nSuchDataString=M\x84rz\r\nSuchHeader=2\r\nSuchHeaderString=fm DB0ABC\r\n");
    Child keyed({"--plain", "--file", channel, "--dir", temp.file("keyed")}, FixedTime);
    ASSERT_EQ(keyed.wait(), 0) << keyed.err;
    EXPECT_EQ(withoutConnectionLine(given.out), withoutConnectionLine(keyed.out));
    EXPECT_NE(given.out.find("Treffen im März"), std::string::npos) << given.out;
    for (const char* hidden : {"Bake im März", "Treffen im April", "Marz ohne Umlaut"})
        EXPECT_EQ(given.out.find(hidden), std::string::npos) << hidden;
}

// The keys typed in the terminal and the options give the same search; a
// search the keys changed during the run is saved as they left it, the
// other one as Vesk.Ini held it.
TEST(RunSearches, ASearchTheKeysChangedIsSavedAsTheyLeftIt) {
    const std::vector<Bytes> frames = {channel::uiFrame("DL1ABC", "CQ", "Treffen im M\x84rz\r"),
                                       channel::uiFrame("DB0ABC", "CQ", "Bake\r")};
    RunOptions run;
    run.dataSearch = RunSearch{SearchMode::Include, "M\x84rz"};
    run.headerSearch = RunSearch{SearchMode::Exclude, "fm DB0ABC"};
    WholeProgram given("SuchDataString=alt\r\nSuchHeaderString=DL9\r\n", 25, run);
    given.play(frames);

    WholeProgram keyed;
    for (uint8_t k : std::vector<uint8_t>{'D', 'M', 0x84, 'r', 'z', Key::Enter, Key::CtrlD}) keyed.key(k);
    keyed.key('H');
    for (char c : std::string("fm DB0ABC")) keyed.key(static_cast<uint8_t>(c));
    for (uint8_t k : {Key::Enter, Key::CtrlH, Key::CtrlH}) keyed.key(k);
    keyed.play(frames);
    EXPECT_EQ(given.trafficLines(), keyed.trafficLines());

    given.key(Key::CtrlH);  // hide becomes off
    given.end();
    const std::string saved = given.temp.read("Vesk.Ini");
    EXPECT_NE(
        saved.find("\r\nSuchData=0\r\nSuchDataString=alt\r\nSuchHeader=0\r\nSuchHeaderString=fm DB0ABC\r\n"),
        std::string::npos)
        << saved;
}

// APRS text that shows as "binär": the first packet brings one line saying
// that --aprs decodes it, on standard error so that standard output stays
// as it was; with --aprs there is nothing to say.
TEST(AprsHint, OnceOnStandardErrorWithoutTheSwitch) {
    TempDir temp;
    const std::string path = temp.file("beacons.kiss");
    channel::writeKissFile(path, {channel::uiFrame("DL9KE-15", "APRS", "!5333.50N/00958.20E-Kai"),
                                  channel::uiFrame("DL1ABC", "CQ", "Hallo\r"),
                                  channel::uiFrame("DB0HHB", "APRS", ">Digipeater Hamburg")});
    Child without({"--plain", "--file", path, "--dir", temp.path()}, FixedTime);
    ASSERT_EQ(without.wait(), 0);
    EXPECT_EQ(without.err, "veskterm: APRS packets on the channel: --aprs shows them decoded\n");
    EXPECT_EQ(without.out.find("--aprs"), std::string::npos) << without.out;
    Child formatted({"--format", "tnc2", "--file", path, "--dir", temp.path()}, FixedTime);
    ASSERT_EQ(formatted.wait(), 0);
    EXPECT_NE(formatted.err.find("veskterm: APRS packets on the channel"), std::string::npos)
        << formatted.err;
    EXPECT_EQ(formatted.out.find("--aprs"), std::string::npos) << formatted.out;
    Child with({"--plain", "--aprs", "--file", path, "--dir", temp.path()}, FixedTime);
    ASSERT_EQ(with.wait(), 0);
    EXPECT_EQ(with.err, "");
}

// In the terminal UI the line follows the frame's own lines, once.
TEST(AprsHint, InTheTrafficWindowAfterTheFramesLines) {
    WholeProgram p;
    p.play(channel::uiFrame("DL9KE-15", "APRS", "!5333.50N/00958.20E-Kai"));
    p.play(channel::uiFrame("DL9KE-15", "APRS", "!5333.51N/00958.20E-Kai"));
    const std::vector<std::string> rows = p.trafficLines();
    const std::string hint = "APRS-Pakete auf dem Kanal: mit --aprs werden sie entschl\x81sselt gezeigt";
    const auto at = std::find(rows.begin(), rows.end(), hint);
    ASSERT_NE(at, rows.end());
    ASSERT_NE(at, rows.begin());
    EXPECT_NE((at - 1)->find("DL9KE-15\xAF"
                             "APRS UIv Text"),
              std::string::npos)
        << *(at - 1);
    EXPECT_NE((at + 1)->find("DL9KE-15\xAF"
                             "APRS UIv Text"),
              std::string::npos)
        << *(at + 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), hint), 1);
    EXPECT_EQ(p.screen.cell(static_cast<int>(at - rows.begin()) + 1, 1).attr,
              p.st.settings.Farbe_Systemmeldung);
}

}  // namespace
