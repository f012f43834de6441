#include "display/dumps.h"

#include "link/program.h"
#include "util/helpers.h"

void hexDump(ProgramState& st, Console& con, const uint8_t* bytes, uint16_t count) {
    con.setAttribute(st.settings.Farbe_Dump_Hex);
    char column[18];
    int columnLength = 0;
    static const char digits[] = "0123456789ABCDEF";
    for (uint16_t i = 1; i <= count; ++i) {
        uint8_t b = bytes[i - 1];
        char hex[3] = {digits[b >> 4], digits[b & 15], ' '};
        con.write(std::string_view(hex, 3));
        column[columnLength++] = b < 0x20 ? '.' : static_cast<char>(b);
        if (i % 16 == 0) {
            con.write("  ");
            con.writeReceived(std::string_view(column, static_cast<std::size_t>(columnLength)));
            con.endLine();
            columnLength = 0;
        } else if (i % 8 == 0) {
            column[columnLength++] = ' ';
            con.write("  ");
        }
    }
    con.write("  ");
    con.writeReceived(std::string_view(column, static_cast<std::size_t>(columnLength)));
    con.endLine();
}
