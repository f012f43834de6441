#include "config/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/requirement.h"
#include "support/small_tmpfs.h"

namespace {

const std::string IniName = "Vesk.Ini";

// Vesk.Ini as written with every setting at its default on 21.12.1996 09:05:07.
const std::string DefaultFile =
    ";-) Vesk.Ini - Automatisch erzeugt am 21.12.1996  9:05.07\r\n"
    ";   Vesk/Dos/KISS 9.11.96\r\n"
    "AxBody=true\r\n"
    "Binaer=false\r\n"
    "Spy=false\r\n"
    "BCRx=true\r\n"
    "MailSpy=false\r\n"
    "ShowAX=true\r\n"
    "ShowFremdPID=true\r\n"
    "COMP=false\r\n"
    "ShowBC=true\r\n"
    "ShowIP=true\r\n"
    "ShowBCBody=true\r\n"
    "ShowTCPIPHeader=true\r\n"
    "OnlyDataFrames=true\r\n"
    "Beep=true\r\n"
    "SystemMeldungen=true\r\n"
    "SuchData=0\r\n"
    "SuchDataString=\r\n"
    "SuchHeader=0\r\n"
    "SuchHeaderString=\r\n"
    "IdxHTML=true\r\n"
    "MailHTML=false\r\n"
    "MailNNTP=false\r\n"
    "Farbe_DOS=15\r\n"
    "Farbe_Systemmeldung=63\r\n"
    "Farbe_Vesk_Default=15\r\n"
    "Farbe_Fehler=52\r\n"
    "Farbe_Pausiere=62\r\n"
    "Farbe_Status_Hintergrund=120\r\n"
    "Farbe_Status_Default=112\r\n"
    "Farbe_Status_Seite1=118\r\n"
    "Farbe_Status_Seite2=112\r\n"
    "Farbe_Eingabe_Feld=63\r\n"
    "Farbe_Header_Zusatz=19\r\n"
    "Farbe_Header_AX25_Info=27\r\n"
    "Farbe_Header_AX25_Ctrl=27\r\n"
    "Farbe_Header_AXSegm=14\r\n"
    "Farbe_Header_IP=14\r\n"
    "Farbe_Header_NetROM=14\r\n"
    "Farbe_Header_BC=14\r\n"
    "Farbe_Header_ARP=14\r\n"
    "Farbe_Header_Misc=14\r\n"
    "Farbe_Dump_Hex=2\r\n"
    "Farbe_Text_Ctrlchar=2\r\n"
    "Farbe_Other_textdata=15\r\n"
    "MailDomain=veskterm.invalid\r\n"
    "Farbe_APRS=11\r\n";

class SettingsFile : public ::testing::Test {
protected:
    TestProgram p;

    bool save(const Settings& s) {
        return saveSettings(s, p.dir, IniName, "Vesk/Dos/KISS 9.11.96", p.clock.now(), p.screen);
    }
    // The file the given settings are written as.
    std::string fileOf(const Settings& s) {
        TempDir other;
        DataDir dir;
        EXPECT_TRUE(dir.openPath(other.path()));
        EXPECT_TRUE(saveSettings(s, dir, IniName, "Vesk/Dos/KISS 9.11.96", p.clock.now(), p.screen));
        return other.read(IniName);
    }
    Settings loaded(const std::string& content) {
        p.temp.write(IniName, content);
        Settings s;
        loadSettings(s, p.dir, IniName);
        return s;
    }
};

TEST_F(SettingsFile, DefaultsAreWrittenByteForByte) {
    EXPECT_TRUE(save(Settings{}));
    EXPECT_EQ(p.temp.read(IniName), DefaultFile);
    EXPECT_EQ(p.trafficRow(1), "");  // nothing said
}

TEST_F(SettingsFile, SavingReplacesTheEarlierFileWhole) {
    p.temp.write(IniName, std::string(5000, 'x') + "\r\n; an old comment\r\nUnknown=1\r\n");
    Settings s;
    s.Spy = true;
    s.SuchHeaderString = "DB0ABC";
    EXPECT_TRUE(save(s));
    std::string expected = DefaultFile;
    expected.replace(expected.find("Spy=false"), 9, "Spy=true");
    expected.replace(expected.find("SuchHeaderString="), 17, "SuchHeaderString=DB0ABC");
    EXPECT_EQ(p.temp.read(IniName), expected);
}

TEST_F(SettingsFile, FilesWithoutSettingsChangeNothing) {
    const std::string defaults = fileOf(Settings{});
    Settings missing;
    loadSettings(missing, p.dir, "Fehlt.Ini");
    EXPECT_EQ(fileOf(missing), defaults);
    for (const std::string content : {"", ";-) only\r\n;   comments\r\n",
                                      "no equals sign\r\n=15\r\nUnknownKey=1\r\n   \r\n", "Farbe_DOS\r\n"}) {
        EXPECT_EQ(fileOf(loaded(content)), defaults) << content;
    }
    EXPECT_EQ(p.trafficRow(1), "");
}

TEST_F(SettingsFile, AFileWrittenBeforeTheMailDomainRowReadsWithTheDefaultDomain) {
    std::string older = DefaultFile.substr(0, DefaultFile.find("MailDomain="));
    older.replace(older.find("Spy=false"), 9, "Spy=true");
    const Settings s = loaded(older);
    EXPECT_TRUE(s.Spy);
    EXPECT_EQ(s.MailDomain.view(), "veskterm.invalid");
}

TEST_F(SettingsFile, LinesAreReadAsKeyAndValue) {
    struct Case {
        std::string content;
        std::function<bool(const Settings&)> holds;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"  spy = True ; follow everyone\r\n", [](const Settings& s) { return s.Spy; },
         "comment cut, blanks and case ignored"},
        {"Farbe_DOS=$1F\r\n", [](const Settings& s) { return s.Farbe_DOS == 0x1F; }, "hex"},
        {"Farbe_APRS=$1A\r\n", [](const Settings& s) { return s.Farbe_APRS == 0x1A; },
         "the last key of the table"},
        {" farbe_dos = $1f \r\n", [](const Settings& s) { return s.Farbe_DOS == 0x1F; }, "lower-case hex"},
        {"Farbe_DOS=300\r\n", [](const Settings& s) { return s.Farbe_DOS == 44; }, "modulo 256"},
        {"Farbe_DOS=-1\r\n", [](const Settings& s) { return s.Farbe_DOS == 255; }, "-1 is 255"},
        {"Farbe_DOS=abc\r\n", [](const Settings& s) { return s.Farbe_DOS == 0; }, "not a number"},
        {"Farbe_DOS=\r\n", [](const Settings& s) { return s.Farbe_DOS == 0; }, "empty number"},
        {"Beep=yes\r\n", [](const Settings& s) { return !s.Beep; }, "yes is false"},
        {"Beep=1\r\n", [](const Settings& s) { return !s.Beep; }, "1 is false"},
        {"Binaer=tRuE\r\n", [](const Settings& s) { return s.Binaer; }, "true in any case"},
        {"SuchHeader=3\r\n", [](const Settings& s) { return s.SuchHeader == 3; }, "unknown search mode kept"},
        {"SuchDataString=  a=b c ;d\r\n",
         [](const Settings& s) { return s.SuchDataString.view() == "a=b c"; }, "first = splits"},
        {"SuchDataString=x\ty\x01z\r\n", [](const Settings& s) { return s.SuchDataString.view() == "x y z"; },
         "control characters"},
        {"SuchHeaderString=DL1ABC\r\n",
         [](const Settings& s) { return s.SuchHeaderString.view() == "DL1ABC"; }, "case kept"},
        {"Spy=true\r\nSpy=false\r\n", [](const Settings& s) { return !s.Spy; }, "later wins"},
        {"Spy=true\nBeep=false\rCOMP=true", [](const Settings& s) { return s.Spy && !s.Beep && s.COMP; },
         "LF and CR line ends, last line without one"},
        {"S\x01py=true\r\n", [](const Settings& s) { return !s.Spy; }, "control character inside a key"},
        {"maildomain = db0abc.ampr.org\r\n",
         [](const Settings& s) { return s.MailDomain.view() == "db0abc.ampr.org"; }, "mail domain"},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.holds(loaded(c.content))) << c.what;
}

TEST_F(SettingsFile, OnlyTheFirst255CharactersOfALineCount) {
    const std::string key = "SuchHeaderString=";
    const std::string kept(255 - key.size(), 'a');
    Settings s = loaded(key + kept + "bbbb;x\r\nSpy=true\r\n");
    EXPECT_EQ(s.SuchHeaderString.str(), kept);
    EXPECT_TRUE(s.Spy);  // the next line is read again

    // A ";" and a key beyond the cut are skipped with the rest of the line.
    s = loaded(std::string(300, ' ') + "Spy=true\r\nBeep=false\r\n");
    EXPECT_FALSE(s.Spy);
    EXPECT_FALSE(s.Beep);
}

TEST_F(SettingsFile, KeysAreComparedAfterGermanUpperCasing) {
    const SettingsKeyRow table[] = {
        {"Gr\x94\xE1"
         "e",
         SettingKind::Byte, nullptr, &Settings::Farbe_DOS, nullptr},
    };
    p.temp.write(IniName,
                 "gR\x99\xE1"
                 "E = 7\r\ngr\x94\xE1"
                 "e2=9\r\n");
    Settings s;
    loadSettings(s, p.dir, IniName, table, 1);
    EXPECT_EQ(s.Farbe_DOS, 7);
}

TEST_F(SettingsFile, WrittenFileReadsBackToTheSameSettings) {
    Settings changed;
    for (int r = 0; r < SettingsKeyCount; ++r) {
        const SettingsKeyRow& row = SettingsKeyTable[r];
        if (row.boolean) changed.*row.boolean = !(changed.*row.boolean);
        if (row.byte) changed.*row.byte = static_cast<uint8_t>(200 + r);
    }
    changed.SuchDataString = "DB0ABC = a b\xE1";
    changed.SuchHeaderString = std::string(200, 'h');
    ASSERT_TRUE(save(changed));
    const std::string written = p.temp.read(IniName);
    EXPECT_NE(written, DefaultFile);

    Settings back;
    loadSettings(back, p.dir, IniName);
    EXPECT_EQ(fileOf(back), written);
    EXPECT_EQ(back.SuchDataString, changed.SuchDataString);
    EXPECT_EQ(back.Farbe_Other_textdata, 243);
    EXPECT_EQ(back.Farbe_APRS, 245);  // after MailDomain
    EXPECT_TRUE(back.Spy);
    EXPECT_FALSE(back.AxBody);
}

TEST_F(SettingsFile, SearchExpressionsLoseCommentsLeadingBlanksAndControlsOnTheWayBack) {
    Settings s;
    s.SuchDataString = "CQ;DX";
    s.SuchHeaderString = "  x\ty";
    ASSERT_TRUE(save(s));
    const std::string written = p.temp.read(IniName);
    EXPECT_NE(written.find("\r\nSuchDataString=CQ;DX\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nSuchHeaderString=  x\ty\r\n"), std::string::npos);
    Settings back;
    loadSettings(back, p.dir, IniName);
    EXPECT_EQ(back.SuchDataString.str(), "CQ");
    EXPECT_EQ(back.SuchHeaderString.str(), "x y");
}

TEST_F(SettingsFile, AFileThatCannotBeCreatedIsReportedOnItsOwnLine) {
    ASSERT_EQ(::mkdir(p.temp.file(IniName).c_str(), 0755), 0);
    p.screen.write("Ende");
    EXPECT_FALSE(save(Settings{}));
    EXPECT_EQ(p.trafficRow(1), "Ende");
    EXPECT_EQ(p.trafficRow(2), "Kann Vesk.Ini nicht schreiben");
    EXPECT_EQ(p.screen.row(), 3);
    EXPECT_EQ(p.screen.column(), 1);
}

// A disk that is full: the new file cannot be written, the old one stays
// whole, no temporary file is left, and the failure is said, not taken for
// success. With room again the file is replaced whole.
TEST_F(SettingsFile, AWriteThatFailsLeavesTheOldFileWholeAndIsReported) {
    SmallTmpfs fs(p.temp.file("fs"), "64k");
    REQUIRE_OR_SKIP(fs.mounted(), "no small tmpfs for the full-disk test: " << fs.reason());
    DataDir dir;
    ASSERT_TRUE(dir.openPath(fs.path()));
    const std::string old = "Spy=true\r\nSuchDataString=CQ\r\n";
    p.temp.write("fs/" + IniName, old);
    ASSERT_TRUE(fs.fill());
    Settings s;
    s.Beep = false;
    EXPECT_FALSE(saveSettings(s, dir, IniName, "Vesk/Dos/KISS 9.11.96", p.clock.now(), p.screen));
    EXPECT_EQ(p.trafficRow(2), "Kann Vesk.Ini nicht schreiben");
    EXPECT_EQ(p.temp.read("fs/" + IniName), old);
    EXPECT_FALSE(p.temp.exists("fs/Vesk.Ini.$WT"));

    ASSERT_TRUE(fs.empty());
    EXPECT_TRUE(saveSettings(s, dir, IniName, "Vesk/Dos/KISS 9.11.96", p.clock.now(), p.screen));
    EXPECT_EQ(p.temp.read("fs/" + IniName), fileOf(s));
    EXPECT_FALSE(p.temp.exists("fs/Vesk.Ini.$WT"));
}

}  // namespace
