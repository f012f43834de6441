// What must hold of a data directory the program has worked in, whatever
// arrived and however the run ended: for the fuzz targets that store
// files, the signal tests and the soak.
//
//   - no file name holds a control character, and nothing is a symbolic link;
//   - every link of an index (spy index, meta, category and day indexes,
//     HTML or text) names a file that exists;
//   - no two spy files hold one pair's text (their "From:"/"To:" headings
//     name distinct pairs), and every spy file starts with its heading;
//   - the replay file is a sequence of whole records;
//   - no temporary file is left (".$$$", ".$WT"), and every broadcast data
//     file has its state file.
//
// storeProblems() names each fault found, one text each; none is all well.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "spy/connection_table.h"

namespace storecheck {

namespace fs = std::filesystem;
using Problems = std::vector<std::string>;

// A replay record's body is at most a frame.
constexpr uint32_t FrameMax = 500;

inline std::string readFile(const fs::path& path, std::size_t limit = std::size_t(1) << 26) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

inline bool isFile(const fs::path& path) {
    struct stat sb {};
    return ::lstat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// The lines of a file that ends its lines with CR LF; false when the last
// one has no line end.
inline bool crlfLines(const std::string& text, std::vector<std::string>& lines) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) return false;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return true;
}

inline void checkNames(const fs::path& data, Problems& problems) {
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        for (unsigned char c : e.path().filename().string())
            if (c < 0x20 || c == 0x7F) {
                problems.push_back("a file name with a control character: " + e.path().string());
                break;
            }
        if (e.is_symlink()) problems.push_back("a symbolic link: " + e.path().string());
    }
}

// <A HREF=target> (quoted or up to ">") in an HTML index, relative to its
// folder. Received text comes escaped, so every "<A " is the program's own.
inline void checkHtmlLinks(const fs::path& index, Problems& problems) {
    const std::string text = readFile(index);
    constexpr std::string_view Link = "<A HREF=";
    for (std::size_t at = text.find(Link); at != std::string::npos; at = text.find(Link, at + 1)) {
        std::size_t from = at + Link.size(), to;
        if (from < text.size() && text[from] == '"') {
            ++from;
            to = text.find('"', from);
        } else {
            to = text.find('>', from);
        }
        if (to == std::string::npos) {
            problems.push_back("an unfinished link in " + index.string());
            return;
        }
        const std::string target = text.substr(from, to - from);
        if (!isFile(index.parent_path() / target))
            problems.push_back("a link to a file that does not exist: " + index.string() + " -> \"" + target +
                               "\"");
    }
}

// The text indexes: " file:" + target at the end of each entry line of a
// category or day index (relative to BBS for the day index, to the
// category for its index), "*** label ... name" in the meta index.
inline void checkTextIndex(const fs::path& index, const fs::path& base, std::string_view marker,
                           Problems& problems) {
    std::vector<std::string> lines;
    if (!crlfLines(readFile(index), lines))
        problems.push_back("an index line without its end in " + index.string());
    for (const std::string& line : lines) {
        const std::size_t at = line.rfind(marker);
        if (at == std::string::npos) {
            problems.push_back("an index line without its file: " + index.string() + ": " + line);
            continue;
        }
        const std::string target = line.substr(at + marker.size());
        if (!isFile(base / target))
            problems.push_back("a link to a file that does not exist: " + index.string() + " -> \"" + target +
                               "\"");
    }
}

// The plain spy index: both calls right-aligned in 12 columns, then the
// file's name, then "  ID:".
inline void checkSpyTextIndex(const fs::path& data, Problems& problems) {
    std::vector<std::string> lines;
    if (!crlfLines(readFile(data / "SPY_IDX.TXT"), lines))
        problems.push_back("a spy index line without its end");
    for (const std::string& line : lines) {
        const std::size_t id = line.rfind("  ID:");
        if (id == std::string::npos || id < 24) {
            problems.push_back("a spy index line without its file: " + line);
            continue;
        }
        const std::string target = line.substr(24, id - 24);
        if (!isFile(data / target))
            problems.push_back("the spy index names a file that does not exist: " + target);
    }
}

inline void checkIndexes(const fs::path& data, Problems& problems) {
    if (isFile(data / "SPY_IDX.HTM")) checkHtmlLinks(data / "SPY_IDX.HTM", problems);
    if (isFile(data / "SPY_IDX.TXT")) checkSpyTextIndex(data, problems);
    const fs::path bbs = data / "BBS";
    if (!fs::is_directory(bbs)) return;
    for (const auto& e : fs::recursive_directory_iterator(bbs)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        const bool inBbs = e.path().parent_path() == bbs;
        if (name == "MAIL_IDX.HTM" || name == "INDEX.HTM" || (inBbs && name.ends_with(".htm")))
            checkHtmlLinks(e.path(), problems);
        else if (name == "MAIL_IDX.TXT")
            checkTextIndex(e.path(), bbs, " ... ", problems);
        else if (name == "INDEX.TXT")
            checkTextIndex(e.path(), e.path().parent_path(), " file:", problems);
        else if (inBbs && name.ends_with(".Txt"))
            checkTextIndex(e.path(), bbs, " file:", problems);
    }
}

// A spy file's pair: the calls of its "From: " and "To: " heading lines,
// in either order. The names of one form (".TXT" with IdxHTML, ".SPY"
// without) are each the pair's one file; a run with the other form starts
// files of that form. The headings show a call's control characters as
// blanks, so two pairs that differ only there look alike: a file counts as
// the shown pair's only when its name's identifier is that pair's.
inline void checkSpyPairs(const fs::path& data, Problems& problems) {
    const fs::path spy = data / "SPY";
    if (!fs::is_directory(spy)) return;
    std::map<std::tuple<std::string, std::string, std::string>, std::string> owner;
    for (const auto& e : fs::directory_iterator(spy)) {
        const std::string head = readFile(e.path(), 256);
        const std::string file = e.path().filename().string();
        const std::size_t fromEnd = head.find("\r\n");
        const std::size_t toEnd = fromEnd == std::string::npos ? fromEnd : head.find("\r\n", fromEnd + 2);
        if (head.rfind("From: ", 0) != 0 || toEnd == std::string::npos ||
            head.compare(fromEnd + 2, 4, "To: ") != 0) {
            problems.push_back("a spy file without its heading: " + file);
            continue;
        }
        std::string a = head.substr(6, fromEnd - 6), b = head.substr(fromEnd + 6, toEnd - fromEnd - 6);
        if (std::to_string(connectionIdOf(b, a)) != file.substr(0, file.find_first_of("_."))) continue;
        if (b < a) std::swap(a, b);
        auto [it, fresh] = owner.emplace(std::make_tuple(e.path().extension().string(), a, b), file);
        if (!fresh)
            problems.push_back("two spy files of the pair " + a + "/" + b + ": " + it->second + " and " +
                               file);
    }
}

// Records: a length byte, that many bytes of header line, a 32-bit
// little-endian body length of at most a frame, the body.
inline void checkReplayFile(const fs::path& data, Problems& problems) {
    const std::string file = readFile(data / "Veskterm.rpl", std::size_t(1) << 30);
    std::size_t at = 0;
    while (at < file.size()) {
        const std::size_t header = static_cast<uint8_t>(file[at]);
        if (at + 1 + header + 4 > file.size()) {
            problems.push_back("a replay record cut short at " + std::to_string(at));
            return;
        }
        const auto* l = reinterpret_cast<const uint8_t*>(file.data() + at + 1 + header);
        const uint32_t body = l[0] | (l[1] << 8) | (l[2] << 16) | (static_cast<uint32_t>(l[3]) << 24);
        if (body > FrameMax) {
            problems.push_back("a replay record longer than a frame at " + std::to_string(at));
            return;
        }
        at += 1 + header + 4 + body;
        if (at > file.size()) problems.push_back("a replay record cut short at its end");
    }
}

inline void checkLeftovers(const fs::path& data, Problems& problems) {
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".$$$") || name.ends_with(".$WT"))
            problems.push_back("a temporary file left after the exit: " + e.path().string());
        if (e.path().parent_path() == data / "BBS" && name.ends_with(".$DT")) {
            fs::path state = e.path();
            state.replace_extension(".$WR");
            if (!isFile(state))
                problems.push_back("a broadcast data file without its state file: " + e.path().string());
        }
    }
}

// Every check above on the data directory after the program has ended.
inline Problems storeProblems(const fs::path& data) {
    Problems problems;
    checkNames(data, problems);
    checkIndexes(data, problems);
    checkSpyPairs(data, problems);
    checkReplayFile(data, problems);
    checkLeftovers(data, problems);
    return problems;
}

}  // namespace storecheck
