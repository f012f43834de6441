#include "decoders/dumps.h"

#include <string_view>

#include "app/program_state.h"
#include "util/helpers.h"

namespace {

constexpr int32_t TextDumpLimit = 1200;

// Printable bytes are collected into runs and written at once; a run is
// written before anything that changes the colour or the line.
struct TextRun {
    Console& con;
    uint8_t colour;
    char bytes[128];
    std::size_t n = 0;
    void add(char c) {
        if (n == sizeof bytes) flush();
        bytes[n++] = c;
    }
    void flush() {
        if (n == 0) return;
        con.setAttribute(colour);
        con.writeReceived(std::string_view(bytes, n));
        n = 0;
    }
};

}  // namespace

void textDump(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count, bool lineBreaking) {
    textDump(DecoderContext{con, st.settings},
             ByteReader(bytes, count > 0 ? static_cast<std::size_t>(count) : 0), lineBreaking);
}

void textDump(const DecoderContext& ctx, ByteReader bytes, bool lineBreaking) {
    Console& con = ctx.con;
    const int32_t count = static_cast<int32_t>(bytes.size());
    if (count <= 0) return;
    const uint8_t remembered = con.attribute();
    if (count > TextDumpLimit) {
        con.endLine();
        con.write(" <zu Iang>: ");
        con.write(longToText(count));
        con.endLine();
        return;
    }
    const uint8_t ctrl = ctx.settings.Farbe_Text_Ctrlchar;
    TextRun run{con, remembered};
    bool pendingBreak = false;
    while (!bytes.atEnd()) {
        const uint8_t b = bytes.u8();
        if (b >= 0x20 && b <= 0xFE) {
            if (pendingBreak && lineBreaking) {
                run.flush();
                con.endLine();
            }
            pendingBreak = false;
            run.add(static_cast<char>(b));
            continue;
        }
        run.flush();
        con.setAttribute(ctrl);
        if (b == 0x0D) {
            con.writeChar(static_cast<char>(0xFE));
            if (con.column() != 1) pendingBreak = true;
        } else if (b == 0x0A) {
            con.writeChar('J');
            pendingBreak = true;
        } else if (b == 0xFF) {
            con.writeChar('-');
        } else {
            con.writeChar(static_cast<char>(b + 0x40));
            if (pendingBreak && lineBreaking) con.endLine();
            pendingBreak = false;
        }
    }
    run.flush();
    con.setAttribute(remembered);
}

void hexDump(ProgramState& st, Console& con, const uint8_t* bytes, uint16_t count) {
    con.setAttribute(st.settings.Farbe_Dump_Hex);
    static constexpr char digits[] = "0123456789ABCDEF";
    // One line at a time: up to 16 "XX " groups and two pairs of blanks,
    // then the character column (received bytes, drawn as glyphs).
    char hex[16 * 3 + 4];
    std::size_t hexLength = 0;
    char column[17];
    std::size_t columnLength = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        const uint8_t b = bytes[i - 1];
        hex[hexLength++] = digits[b >> 4];
        hex[hexLength++] = digits[b & 15];
        hex[hexLength++] = ' ';
        column[columnLength++] = b < 0x20 ? '.' : static_cast<char>(b);
        if (i % 16 == 0) {
            hex[hexLength++] = ' ';
            hex[hexLength++] = ' ';
            con.write(std::string_view(hex, hexLength));
            con.writeReceived(std::string_view(column, columnLength));
            con.endLine();
            hexLength = 0;
            columnLength = 0;
        } else if (i % 8 == 0) {
            column[columnLength++] = ' ';
            hex[hexLength++] = ' ';
            hex[hexLength++] = ' ';
        }
    }
    hex[hexLength++] = ' ';
    hex[hexLength++] = ' ';
    con.write(std::string_view(hex, hexLength));
    con.writeReceived(std::string_view(column, columnLength));
    con.endLine();
}
