// The replay file: modes, opening for appending, record bytes and failures.
#include "display/replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <string>

#include "support/fake_platform.h"

namespace {

void write(TestProgram& tp, const std::string& header, const std::string& body) {
    writeReplayRecord(tp.st.replay, Str255(header), viewOf(body));
}

TEST(Replay, RecordBytesAndAppendingAcrossRuns) {
    TestProgram tp;
    tp.temp.write("Veskterm.rpl", "old");
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::TextFrames, Str255("Veskterm.rpl"));
    write(tp, "fm A to B ctl UIv pid F0  - x", std::string("\x00\xC0\xFF", 3));
    write(tp, "", std::string(300, 'q'));
    std::string expected = "old";
    expected += '\x1D';
    expected += "fm A to B ctl UIv pid F0  - x";
    expected += std::string("\x03\x00\x00\x00", 4) + std::string("\x00\xC0\xFF", 3);
    expected += std::string("\x00\x2C\x01\x00\x00", 5) + std::string(300, 'q');
    // Records wait in the block until the link falls idle.
    EXPECT_EQ(tp.temp.read("Veskterm.rpl"), "old");
    flushReplayFile(tp.st.replay);
    EXPECT_EQ(tp.temp.read("Veskterm.rpl"), expected);

    // A second run appends to the first.
    closeReplayFile(tp.st.replay, tp.screen);
    TestProgram second;
    second.dir.openPath(tp.temp.path());
    setReplayMode(second.st.replay, second.st.io.dir, second.screen, ReplayMode::TextFrames,
                  Str255("Veskterm.rpl"));
    write(second, "h", "");
    closeReplayFile(second.st.replay, second.screen);  // closing writes what waits
    EXPECT_EQ(tp.temp.read("Veskterm.rpl"), expected + std::string("\x01h\0\0\0\0", 6));
}

TEST(Replay, ModeCycleKeepsTheFileOpenBetweenOneAndTwo) {
    TestProgram tp;
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::TextFrames, Str255("Veskterm.rpl"));
    const int fd = tp.st.replay.fd;
    ASSERT_GE(fd, 0);
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::OtherFrames, Str255("other.rpl"));
    EXPECT_EQ(tp.st.replay.fd, fd);
    EXPECT_EQ(tp.st.replay.mode, ReplayMode::OtherFrames);
    write(tp, "a", "1");
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::Off, Str255());
    EXPECT_EQ(tp.st.replay.fd, -1);
    write(tp, "lost", "");  // mode 0: nothing is written
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::TextFrames, Str255());
    write(tp, "b", "2");
    flushReplayFile(tp.st.replay);
    EXPECT_EQ(tp.temp.read("Veskterm.rpl"), std::string("\x01"
                                                        "a\x01\0\0\0"
                                                        "1\x01"
                                                        "b\x01\0\0\0"
                                                        "2",
                                                        14));
    EXPECT_FALSE(tp.temp.exists("other.rpl"));
    closeReplayFile(tp.st.replay, tp.screen);
}

TEST(Replay, DefaultNameWhenNoneWasEverGiven) {
    TestProgram tp;
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::OtherFrames, Str255());
    EXPECT_TRUE(tp.temp.exists("default.rpl"));
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::OtherFrames,
                  Str255());  // same mode: nothing happens
    EXPECT_EQ(tp.st.replay.mode, ReplayMode::OtherFrames);
    closeReplayFile(tp.st.replay, tp.screen);
}

TEST(Replay, FileThatCannotBeOpenedEndsTheProgramWithCode4) {
    TestProgram tp;
    LineCollector lines;
    tp.screen.setSink(&lines);
    tp.screen.write("partial");
    ::mkdir(tp.temp.file("Veskterm.rpl").c_str(), 0755);
    try {
        setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::TextFrames, Str255("Veskterm.rpl"));
        FAIL() << "no exit";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 4);
    }
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0], "partial");
    EXPECT_EQ(lines.lines[1], "Can't write Veskterm.rpl   21");  // EISDIR
}

TEST(Replay, FailingWriteEndsTheProgramWithTheErrorNumber) {
    TestProgram tp;
    ASSERT_EQ(::symlink("/dev/full", tp.temp.file("Veskterm.rpl").c_str()), 0);
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::TextFrames, Str255("Veskterm.rpl"));
    try {
        write(tp, "fm A to B", "x");
        flushReplayFile(tp.st.replay);
        FAIL() << "no exit";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 28);  // ENOSPC
    }
    closeReplayFile(tp.st.replay, tp.screen);
}

TEST(Replay, AFullBlockIsWrittenWithoutWaitingForIdle) {
    TestProgram tp;
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::OtherFrames, Str255("Veskterm.rpl"));
    const std::string body(500, 'b');
    const std::size_t record = 1 + 1 + 4 + body.size();
    std::size_t records = 0;
    while (tp.temp.read("Veskterm.rpl").empty()) {
        write(tp, "h", body);
        ++records;
        ASSERT_LT(records, 100u);
    }
    // The record that did not fit pushed out all those before it, whole.
    EXPECT_EQ(tp.temp.read("Veskterm.rpl").size(), (records - 1) * record);
    closeReplayFile(tp.st.replay, tp.screen);
    EXPECT_EQ(tp.temp.read("Veskterm.rpl").size(), records * record);
}

TEST(Replay, ALastBlockThatCannotBeWrittenAtExitIsReported) {
    TestProgram tp;
    LineCollector lines;
    tp.screen.setSink(&lines);
    ASSERT_EQ(::symlink("/dev/full", tp.temp.file("Veskterm.rpl").c_str()), 0);
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::TextFrames, Str255("Veskterm.rpl"));
    write(tp, "fm A to B", "x");
    closeReplayFile(tp.st.replay, tp.screen);
    EXPECT_EQ(tp.st.replay.fd, -1);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], "Can't write Veskterm.rpl   28");  // ENOSPC
}

}  // namespace
