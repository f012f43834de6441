// What a run of the real program leaves for a test to read: its output as
// lines, and the frames of the capture it recorded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "link/pcap_file.h"

// The lines of a text, without their line ends; a last line without one too.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// How often `what` stands in a text (overlapping places counted).
inline std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The frames a capture file holds; 0 when it is none.
inline std::size_t recordsIn(const std::string& path) {
    PcapReader reader;
    LinkOpenError error;
    if (!reader.open(path, error)) return 0;
    std::size_t n = 0;
    while (reader.next() == PcapReader::Next::Frame) ++n;
    return n;
}
