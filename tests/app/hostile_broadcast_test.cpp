// Broadcast frames with ever new file numbers (tools/make_hostile_broadcast:
// the sample channel's mix, every broadcast frame renumbered at random)
// through the real program: without bounds every one leaves a partial file
// in BBS; with --partial-files the oldest go, each named once, and the mail
// stored from the same channel is the same. A lower bound at the next start
// removes the excess there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/program_output.h"
#include "support/shell.h"

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

ProgramRun veskterm(const std::vector<std::string>& args) {
    Child::Options options;
    options.env = {"VESKTERM_FIXED_TIME=1996-12-21 09:05:07", "NO_COLOR=1"};
    Child c(args, options);
    ProgramRun r;
    r.exitCode = c.wait(120000);
    r.out = c.out;
    r.err = c.err;
    return r;
}

// The names below a directory that end in `suffix`, sorted.
std::vector<std::string> namesEndingIn(const std::string& directory, const std::string& suffix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory)) {
        const std::string name = e.path().filename();
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every mail file below the categories of BBS, relative and sorted.
std::vector<std::string> mails(const std::string& bbs) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(bbs))
        if (e.is_regular_file() && e.path().parent_path() != bbs &&
            e.path().filename().string().rfind("INDEX.", 0) != 0)
            out.push_back(std::filesystem::relative(e.path(), bbs).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(HostileBroadcast, PartialFilesStayWithinTheirBoundAndTheMailIsTheSame) {
    TempDir temp;
    const std::string stream = temp.file("hostile.kiss");
    const ShellResult made =
        shell(std::string(VESK_BUILD_DIR) + "/tools/make_hostile_broadcast 4000 7 " + stream);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string settings = "Spy=true\r\nMailSpy=true\r\n";
    for (const char* dir : {"open", "bounded"}) {
        std::filesystem::create_directories(temp.file(dir));
        temp.write(std::string(dir) + "/Vesk.Ini", settings);
    }

    const ProgramRun open = veskterm({"--plain", "--file", stream, "--dir", temp.file("open"),
                                      "--partial-files", "0", "--partial-mb", "0"});
    ASSERT_EQ(open.exitCode, 0) << open.err;
    const std::vector<std::string> all = namesEndingIn(temp.file("open/BBS"), ".$DT");
    ASSERT_GT(all.size(), 60u) << "every renumbered frame a file of its own";
    EXPECT_EQ(countOf(open.out, " entfernt ("), 0u);

    const ProgramRun bounded =
        veskterm({"--plain", "--file", stream, "--dir", temp.file("bounded"), "--partial-files", "20"});
    ASSERT_EQ(bounded.exitCode, 0) << bounded.err;
    const std::vector<std::string> kept = namesEndingIn(temp.file("bounded/BBS"), ".$DT");
    EXPECT_EQ(kept.size(), 20u);
    std::vector<std::string> states = namesEndingIn(temp.file("bounded/BBS"), ".$WR");
    for (std::string& s : states) s.replace(s.size() - 3, 3, "$DT");
    EXPECT_EQ(states, kept) << "each with its state, no state left alone";
    // Every file removed is named once, and the last twenty made are kept.
    EXPECT_EQ(countOf(bounded.out, " entfernt (mehr als 20 Teildateien)"), all.size() - 20);
    for (const std::string& name : kept) {
        EXPECT_EQ(countOf(bounded.out, "Datei BBS/" + name.substr(0, 8) + " entfernt"), 0u) << name;
        EXPECT_TRUE(std::filesystem::exists(temp.file("open/BBS/" + name))) << name;
    }
    EXPECT_EQ(mails(temp.file("bounded/BBS")), mails(temp.file("open/BBS")));
    EXPECT_FALSE(mails(temp.file("open/BBS")).empty()) << "the sessions' bulletins are stored";

    // The next start with a lower bound: counted from BBS, the excess goes at once.
    temp.write("empty.kiss", "");
    const ProgramRun lower = veskterm({"--plain", "--file", temp.file("empty.kiss"), "--dir",
                                       temp.file("bounded"), "--partial-files", "5"});
    ASSERT_EQ(lower.exitCode, 0) << lower.err;
    EXPECT_EQ(namesEndingIn(temp.file("bounded/BBS"), ".$DT").size(), 5u);
    EXPECT_EQ(countOf(lower.out, " entfernt (mehr als 5 Teildateien)"), 15u);
}

}  // namespace
