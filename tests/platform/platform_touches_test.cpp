// The console, speaker, keyboard-flag and directory touches every part uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "support/fake_platform.h"

namespace {

TEST(PlatformTouches, BeepAndScrollLock) {
    RecordingSpeaker speaker;
    beep(speaker, 840, 50);
    EXPECT_EQ(speaker.events, (std::vector<std::string>{"T840", "D50", "S"}));

    struct Case {
        uint8_t before, mode, after;
    };
    const std::vector<Case> cases = {{0x13, 0, 0x03}, {0x03, 1, 0x13}, {0x03, 2, 0x13},
                                     {0x13, 2, 0x03}, {0x13, 3, 0x13}, {0x03, 0, 0x03}};
    for (const auto& c : cases) {
        uint8_t flags = c.before;
        setScrollLockLed(flags, c.mode);
        EXPECT_EQ(flags, c.after) << int(c.before) << " mode " << int(c.mode);
    }
}

TEST(PlatformTouches, MakeDirectoryReportsCreatedPresentOrFailed) {
    TempDir temp;
    DataDir dir;
    ASSERT_TRUE(dir.openPath(temp.path()));
    using enum MakeDirectoryResult;
    EXPECT_EQ(makeDirectory(dir, "SPY"), Created);
    EXPECT_TRUE(temp.exists("SPY"));
    EXPECT_EQ(makeDirectory(dir, "SPY"), AlreadyPresent);
    temp.write("BBS", "a file");
    EXPECT_EQ(makeDirectory(dir, "BBS"), AlreadyPresent);
    EXPECT_EQ(makeDirectory(dir, "NONE/SUB"), Failed);  // missing parent
    EXPECT_EQ(makeDirectory(dir, "SPY/SUB"), Created);
    // Names stay below the data directory.
    EXPECT_EQ(makeDirectory(dir, "SPY/../../escaped"), Failed);
    EXPECT_EQ(makeDirectory(dir, "/tmp/escaped"), Failed);
    EXPECT_EQ(makeDirectory(dir, ".."), Failed);
}

}  // namespace
