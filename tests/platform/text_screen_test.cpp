#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace {

std::string trimmedRow(const TextScreen& s, Window w, int row) {
    std::string t = s.windowRowText(w, row);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

TEST(TextScreen, WritingInTheLastColumnWrapsAtOnceAndAnEndOfLineLeavesAnEmptyRow) {
    TextScreen s(25);
    s.write(std::string(80, 'x'));
    EXPECT_EQ(s.column(), 1);
    EXPECT_EQ(s.row(), 2);
    s.endLine();
    s.write("next");
    EXPECT_EQ(trimmedRow(s, Window::Traffic, 1), std::string(80, 'x'));
    EXPECT_EQ(trimmedRow(s, Window::Traffic, 2), "");
    EXPECT_EQ(trimmedRow(s, Window::Traffic, 3), "next");
}

TEST(TextScreen, TrafficWindowScrollsWithoutTouchingTheStatusWindow) {
    TextScreen s(25);
    s.selectWindow(Window::Status);
    s.write("status");
    s.selectWindow(Window::Traffic);
    for (int i = 1; i <= 22; ++i) {
        s.write("line " + std::to_string(i));
        s.endLine();
    }
    EXPECT_EQ(trimmedRow(s, Window::Traffic, 1), "line 3");
    EXPECT_EQ(trimmedRow(s, Window::Traffic, 20), "line 22");
    EXPECT_EQ(trimmedRow(s, Window::Traffic, 21), "");
    EXPECT_EQ(trimmedRow(s, Window::Status, 1), "status");
    EXPECT_EQ(s.rowText(22).substr(0, 6), "status");
}

TEST(TextScreen, StatusWindowWrapsAtColumn79AndKeepsItsOwnCursor) {
    TextScreen s(25);
    s.write("abc");
    s.selectWindow(Window::Status);
    s.write(std::string(79, 'y'));
    EXPECT_EQ(s.column(), 1);
    EXPECT_EQ(s.row(), 2);
    s.selectWindow(Window::Traffic);
    EXPECT_EQ(s.column(), 4);
    EXPECT_EQ(s.cell(22, 80).ch, ' ');
}

TEST(TextScreen, OwnTextMovesOnCrLfButReceivedBytesAreGlyphs) {
    TextScreen s(25);
    LineCollector lines;
    s.setSink(&lines);
    s.setAttribute(0x1B);
    s.write("ab\r\ncd");
    s.writeReceived(std::string_view("\r\n\x1b[2J", 6));
    s.endLine();
    EXPECT_EQ(trimmedRow(s, Window::Traffic, 1), "ab");
    EXPECT_EQ(trimmedRow(s, Window::Traffic, 2), std::string("cd\r\n\x1b[2J"));
    EXPECT_EQ(s.cell(2, 3).ch, 0x0D);
    EXPECT_EQ(s.cell(2, 3).attr, 0x1B);
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0], "ab");
    EXPECT_EQ(lines.lines[1], std::string("cd\r\n\x1b[2J"));
}

// Own text is looked through eight bytes at a time for CR and LF: a line
// end, or another control byte, anywhere in a text moves the cursor exactly
// as the same text written one character at a time does.
TEST(TextScreen, ALineEndAnywhereInOwnTextActsAsWrittenCharacterByCharacter) {
    for (char control : {'\r', '\n', '\x1b', '\x0c'}) {
        for (std::size_t length = 1; length <= 24; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
                text[at] = control;
                if (at + 2 < length) text[at + 2] = '\xB0';
                TextScreen whole(25), single(25);
                LineCollector wholeLines, singleLines;
                whole.setSink(&wholeLines);
                single.setSink(&singleLines);
                whole.write(text);
                for (char c : text) single.writeChar(c);
                whole.endLine();
                single.endLine();
                EXPECT_EQ(wholeLines.lines, singleLines.lines)
                    << int(control) << " at " << at << " of " << length;
                for (int row = 1; row <= 3; ++row)
                    EXPECT_EQ(whole.rowText(row), single.rowText(row)) << int(control) << " at " << at;
            }
        }
    }
}

TEST(TextScreen, NumbersAreRightAlignedToTheirWidth) {
    TextScreen s(25);
    s.writeNumber(42, 5);
    s.write("|");
    s.writeNumber(-12345, 3);
    EXPECT_EQ(trimmedRow(s, Window::Traffic, 1), "   42|-12345");
}

TEST(TextScreen, ClearingTakesTheCurrentAttributeAndHomesTheCursor) {
    TextScreen s(50);
    s.selectWindow(Window::Status);
    s.write("x");
    s.setAttribute(0x78);
    s.clearWindow();
    EXPECT_EQ(s.column(), 1);
    EXPECT_EQ(s.windowTop(Window::Status), 47);
    EXPECT_EQ(s.cell(47, 1).attr, 0x78);
    EXPECT_EQ(s.cell(47, 1).ch, ' ');
    EXPECT_EQ(s.windowHeight(Window::Traffic), 46);
}

}  // namespace
