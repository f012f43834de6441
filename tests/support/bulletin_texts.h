// The start lines of bulletins as mailboxes send them when a bulletin is
// read or forwarded in a connected session, for tests and the fuzz seeds.
#pragma once

#include <string>

namespace bulletintext {

inline std::string padded(std::string text, std::size_t width) {
    text.resize(width < text.size() ? text.size() : width, ' ');
    return text;
}
inline std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Form 1 (DieBox): destination and " @" distribution in 1-17, "de:" 18-20,
// source 21-26, date 28-41, byte count ending at 52, "Byte" at 54.
inline std::string form1(const std::string& destination, const std::string& count,
                         const std::string& source = "DB0XYZ") {
    return padded(destination, 17) + "de:" + padded(source, 6) + " 21.12.96 09:05" + rightAligned(count, 11) +
           " Bytes";
}

// Form 2 (FBB): source, " > ", destination; date at 19; lines and bytes after it.
inline std::string form2(const std::string& bytes, const std::string& tail = " #7 @WW",
                         const std::string& destination = "ALL") {
    return padded("DL1ABC > " + destination, 18) + "21.12.96 09:05 3 Lines " + bytes + " Bytes" + tail;
}

}  // namespace bulletintext
