// What the spy writes into a spy file, as tests expect it byte for byte:
// the heading of a new file, the heading each connection opened on it adds,
// the gap markers of both directions and the line of an evicted connection.
// The program's title and version and the stamp are those of a test run
// (the fixed clock of fake_platform.h, or VESKTERM_FIXED_TIME).
#pragma once

#include <string>

namespace spytext {

inline const std::string Stamp = "21.12.1996  9:05.07";

inline std::string fileHeading(const std::string& from, const std::string& to,
                               const std::string& stamp = Stamp) {
    return "From: " + from + "\r\nTo: " + to + "\r\nDate: " + stamp +
           "\r\nX-Spy: Vesk/Dos/KISS 9.11.96 960726\r\n\r\n";
}
inline std::string followUp(const std::string& from, const std::string& to, const std::string& via = "",
                            const std::string& stamp = Stamp) {
    return "\r\n\r\n======== " + from + "\xAF" + to + " (" + via + ") - " + stamp + " ========\r\n\r\n";
}
// A gap among the frames of the connection's first sender, and of the other station.
inline std::string gapOfFirst(const std::string& firstSource) {
    return "\r\n-->\?\?\? " + firstSource + " \?\?\?>--\r\n";
}
inline std::string gapOfOther(const std::string& firstDestination) {
    return "\r\n--<\?\?\? " + firstDestination + " \?\?\?<--\r\n";
}
inline const std::string ClosingLine = "\r\n= = = = = = = geschlossen = = = = = = =\r\n";

inline const std::string HtmlIndexHead = "<HTML><head><title>SPY-Index</title></head><BODY><pre>\r\n";
// The HTML index line of a spy file: the identifier right-aligned in 7, the
// link, the two calls joined by "«»" as the index escapes them.
inline std::string htmlIndexLine(int id, const std::string& file, const std::string& from,
                                 const std::string& to) {
    std::string number = std::to_string(id);
    if (number.size() < 7) number.insert(0, 7 - number.size(), ' ');
    return "ID:" + number + "  <A HREF=" + file + ">" + from + "&lt;&gt;" + to + "</A> <br>\r\n";
}

}  // namespace spytext
