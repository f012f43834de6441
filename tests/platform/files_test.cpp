// Files below the data directory keep the DOS semantics callers rely on.
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "support/fake_platform.h"

namespace {

TEST(DataDir, RenameNeverOverwritesAnExistingTarget) {
    TempDir temp;
    DataDir dir;
    ASSERT_TRUE(dir.openPath(temp.path()));
    temp.write("A.$DT", "new");
    temp.write("B.TXT", "old");
    EXPECT_FALSE(dir.renameNoReplace("A.$DT", "B.TXT"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(temp.read("B.TXT"), "old");
    EXPECT_EQ(temp.read("A.$DT"), "new");

    EXPECT_TRUE(dir.renameNoReplace("A.$DT", "C.TXT"));
    EXPECT_FALSE(temp.exists("A.$DT"));
    EXPECT_EQ(temp.read("C.TXT"), "new");
}

TEST(DataDir, TheReplacingRenamePutsTheNewFileInTheOldOnesPlace) {
    TempDir temp;
    DataDir dir;
    ASSERT_TRUE(dir.openPath(temp.path()));
    temp.write("A.$WT", "new");
    temp.write("A.$WR", "old");
    EXPECT_TRUE(dir.renameReplace("A.$WT", "A.$WR"));
    EXPECT_FALSE(temp.exists("A.$WT"));
    EXPECT_EQ(temp.read("A.$WR"), "new");

    // Without a file to put in its place, the old one stays.
    EXPECT_FALSE(dir.renameReplace("A.$WT", "A.$WR"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(temp.read("A.$WR"), "new");
}

TEST(DataDir, NamesAreTakenBelowTheDataDirectory) {
    TempDir temp;
    DataDir dir;
    ASSERT_TRUE(dir.openPath(temp.path()));
    EXPECT_EQ(dir.mkdir("BBS"), 0);
    EXPECT_EQ(dir.mkdir("BBS"), EEXIST);
    EXPECT_EQ(dir.mkdir("MISSING/SUB"), ENOENT);
    int fd = dir.open("BBS/X.TXT", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, "abc", 3));
    ::close(fd);
    EXPECT_EQ(temp.read("BBS/X.TXT"), "abc");
    EXPECT_TRUE(dir.exists("BBS/X.TXT"));
    EXPECT_TRUE(dir.remove("BBS/X.TXT"));
    EXPECT_FALSE(dir.exists("BBS/X.TXT"));
    EXPECT_FALSE(dir.remove("BBS/X.TXT"));
}

TEST(DataDir, AMissingDirectoryCannotBeOpened) {
    DataDir dir;
    EXPECT_FALSE(dir.openPath("/nonexistent/veskterm-data"));
    EXPECT_EQ(dir.fd(), -1);
}

}  // namespace
