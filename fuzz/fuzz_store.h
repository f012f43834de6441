// What the fuzz targets that store files share: a data directory made anew
// for each input inside a sentinel directory, a program state working in
// it, and what must hold of the broadcast slots and of the files the
// program left there, whatever arrived.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "app/program_state.h"
#include "decoders/header_line.h"
#include "mail/bid_log.h"
#include "mail/broadcast.h"
#include "spy/connection_table.h"
#include "support/fake_platform.h"
#include "util/helpers.h"

namespace fuzzstore {

namespace fs = std::filesystem;

[[noreturn]] inline void broken(const std::string& what) {
    std::fprintf(stderr, "store: %s\n", what.c_str());
    std::abort();
}

// The sentinel, the folder inside it and the data directory's place in
// that folder, made once; fresh() makes the data directory anew.
struct Places {
    fs::path sentinel, work, data;
    Places() {
        // In memory where there is a tmpfs: every input makes and removes
        // a directory tree, and the stores sync what they write.
        std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        pattern += "/veskterm-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) broken("mkdtemp failed");
        sentinel = pattern;
        work = sentinel / "work";
        data = work / "data";
        fs::create_directory(work);
    }
    void fresh() const {
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::create_directory(data);
    }
    ~Places() {
        std::error_code ec;
        fs::remove_all(sentinel, ec);
    }
};

// A program state on the fake platform of the tests whose data directory is
// the sentinel's; fresh() gives every input a new directory and a fresh
// mail store (the bulletin-ID log closed first).
struct StoreProgram {
    Places places;
    DataDir dir;
    FixedClock clock;
    ScriptedKeyboard keyboard;
    RecordingSpeaker speaker;
    TextScreen screen{25};
    ProgramState st{Platform{screen, keyboard, speaker, clock, dir, nullptr}};

    StoreProgram() {
        keyboard.isPresent = false;
        st.ProgramTitle = "Vesk/Dos/KISS";
        st.ProgramVersion = "9.11.96 960726";
    }
    void fresh() {
        closeBidLog(st.mail, st.mailEnv());
        releaseDataFiles(st.mail);
        places.fresh();
        if (!dir.openPath(places.data.string())) broken("cannot open the data directory");
        st.settings = Settings{};
        st.mail = MailState{};
        startBroadcastReception(st.mail, clock.now());
        speaker.events.clear();
        screen.clearWindow();
    }
};

// What the broadcast receiver promises of its slots: at most 30 ranges,
// sorted, apart, not touching, a base path of the slot's own file number,
// no file in two slots.
inline void checkSlots(const MailState& st) {
    for (int n = 1; n <= SlotCount; ++n) {
        const BroadcastSlot& s = st.slots[static_cast<std::size_t>(n - 1)];
        const std::string slot = " (slot " + std::to_string(n) + ")";
        if (s.fileNumber == 0) {
            if (s.rangeCount != 0) broken("a free slot holds ranges" + slot);
            continue;
        }
        if (s.rangeCount > MaxRanges) broken("more than 30 ranges" + slot);
        for (std::size_t i = 0; i < s.rangeCount; ++i) {
            const ReceivedRange& r = s.ranges[i];
            if (r.start < 0 || r.end < r.start) broken("a range ends before it starts" + slot);
            if (i > 0 && int64_t(r.start) <= int64_t(s.ranges[i - 1].end) + 1)
                broken("ranges out of order, overlapping or touching" + slot);
        }
        Text<80> path("BBS/");
        path += longToHex(static_cast<uint32_t>(s.fileNumber));
        if (!(s.basePath == path)) broken("a base path of another file" + slot);
        for (int m = n + 1; m <= SlotCount; ++m)
            if (st.slots[static_cast<std::size_t>(m - 1)].fileNumber == s.fileNumber)
                broken("one file in two slots" + slot);
    }
}

inline std::string readFile(const fs::path& path, std::size_t limit = std::size_t(1) << 24) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0 || out.size() >= limit) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

inline bool isFile(const fs::path& path) {
    struct stat sb {};
    return ::lstat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// Nothing in the sentinel but the folder of the data directory, and
// nothing in that folder but the data directory.
inline void checkSentinel(const fs::path& sentinel, const fs::path& work) {
    for (const auto& e : fs::directory_iterator(sentinel))
        if (e.path() != work) broken("written outside the data directory: " + e.path().string());
    for (const auto& e : fs::directory_iterator(work))
        if (e.path().filename() != "data") broken("written outside the data directory: " + e.path().string());
}

inline void checkNames(const fs::path& data) {
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        for (unsigned char c : e.path().filename().string())
            if (c < 0x20 || c == 0x7F) broken("a file name with a control character: " + e.path().string());
        if (e.is_symlink()) broken("a symbolic link: " + e.path().string());
    }
}

// <A HREF=target> (quoted or up to ">") in an HTML index, relative to its
// folder. Received text comes escaped, so every "<A " is the program's own.
inline void checkHtmlLinks(const fs::path& index) {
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
        if (to == std::string::npos) broken("an unfinished link in " + index.string());
        const std::string target = text.substr(from, to - from);
        if (!isFile(index.parent_path() / target))
            broken("a link to a file that does not exist: " + index.string() + " -> \"" + target + "\"");
    }
}

// The text indexes: " file:" + target at the end of each entry line of a
// category or day index (relative to BBS for the day index, to the
// category for its index), "*** label ... name" in the meta index.
inline void checkTextIndex(const fs::path& index, const fs::path& base, std::string_view marker) {
    const std::string text = readFile(index);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) broken("an index line without its end in " + index.string());
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        const std::size_t at = line.rfind(marker);
        if (at == std::string::npos)
            broken("an index line without its file: " + index.string() + ": " + line);
        const std::string target = line.substr(at + marker.size());
        if (!isFile(base / target))
            broken("a link to a file that does not exist: " + index.string() + " -> \"" + target + "\"");
    }
}

// The plain spy index: both calls right-aligned in 12 columns, then the
// file's name, then "  ID:".
inline void checkSpyTextIndex(const fs::path& data) {
    const std::string text = readFile(data / "SPY_IDX.TXT");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) broken("a spy index line without its end");
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        const std::size_t id = line.rfind("  ID:");
        if (line.size() < 24 || id == std::string::npos || id < 24) broken("a spy index line: " + line);
        const std::string target = line.substr(24, id - 24);
        if (!isFile(data / target)) broken("the spy index names a file that does not exist: " + target);
    }
}

inline void checkIndexes(const fs::path& data) {
    if (isFile(data / "SPY_IDX.HTM")) checkHtmlLinks(data / "SPY_IDX.HTM");
    if (isFile(data / "SPY_IDX.TXT")) checkSpyTextIndex(data);
    const fs::path bbs = data / "BBS";
    if (!fs::is_directory(bbs)) return;
    for (const auto& e : fs::recursive_directory_iterator(bbs)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        const bool inBbs = e.path().parent_path() == bbs;
        if (name == "MAIL_IDX.HTM" || name == "INDEX.HTM" || (inBbs && name.ends_with(".htm")))
            checkHtmlLinks(e.path());
        else if (name == "MAIL_IDX.TXT")
            checkTextIndex(e.path(), bbs, " ... ");
        else if (name == "INDEX.TXT")
            checkTextIndex(e.path(), e.path().parent_path(), " file:");
        else if (inBbs && name.ends_with(".Txt"))
            checkTextIndex(e.path(), bbs, " file:");
    }
}

// A spy file's pair: the calls of its "From: " and "To: " heading lines,
// in either order. The names of one form (".TXT" with IdxHTML, ".SPY"
// without) are each the pair's one file; a run with the other form starts
// files of that form. The headings show a call's control characters as
// blanks, so two pairs that differ only there look alike: a file counts as
// the shown pair's only when its name's identifier is that pair's.
inline void checkSpyPairs(const fs::path& data) {
    const fs::path spy = data / "SPY";
    if (!fs::is_directory(spy)) return;
    std::map<std::tuple<std::string, std::string, std::string>, std::string> owner;
    for (const auto& e : fs::directory_iterator(spy)) {
        const std::string head = readFile(e.path(), 256);
        const std::string file = e.path().filename().string();
        if (head.rfind("From: ", 0) != 0) broken("a spy file without its heading: " + file);
        const std::size_t fromEnd = head.find("\r\n");
        if (fromEnd == std::string::npos || head.compare(fromEnd + 2, 4, "To: ") != 0)
            broken("a spy file without its heading: " + file);
        const std::size_t toEnd = head.find("\r\n", fromEnd + 2);
        if (toEnd == std::string::npos) broken("a spy file without its heading: " + file);
        std::string a = head.substr(6, fromEnd - 6), b = head.substr(fromEnd + 6, toEnd - fromEnd - 6);
        if (std::to_string(connectionIdOf(b, a)) != file.substr(0, file.find_first_of("_."))) continue;
        if (b < a) std::swap(a, b);
        auto [it, fresh] = owner.emplace(std::make_tuple(e.path().extension().string(), a, b), file);
        if (!fresh) broken("two spy files of the pair " + a + "/" + b + ": " + it->second + " and " + file);
    }
}

// Records: a length byte, that many bytes of header line, a 32-bit
// little-endian body length of at most RawFrameMax, the body.
inline void checkReplayFile(const fs::path& data) {
    const std::string file = readFile(data / "Veskterm.rpl");
    std::size_t at = 0;
    while (at < file.size()) {
        const std::size_t header = static_cast<uint8_t>(file[at]);
        if (at + 1 + header + 4 > file.size()) broken("a replay record cut short");
        const auto* l = reinterpret_cast<const uint8_t*>(file.data() + at + 1 + header);
        const uint32_t body = l[0] | (l[1] << 8) | (l[2] << 16) | (static_cast<uint32_t>(l[3]) << 24);
        if (body > static_cast<uint32_t>(RawFrameMax)) broken("a replay record longer than a frame");
        at += 1 + header + 4 + body;
        if (at > file.size()) broken("a replay record cut short");
    }
}

inline void checkLeftovers(const fs::path& data) {
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".$$$") || name.ends_with(".$WT"))
            broken("a temporary file left after the exit: " + e.path().string());
        if (e.path().parent_path() == data / "BBS" && name.ends_with(".$DT")) {
            fs::path state = e.path();
            state.replace_extension(".$WR");
            if (!isFile(state)) broken("a broadcast data file without its state file: " + e.path().string());
        }
    }
}

// Every check above, after the program (or the part of it a target runs)
// has ended.
inline void checkAll(const Places& places) {
    checkSentinel(places.sentinel, places.work);
    checkNames(places.data);
    checkIndexes(places.data);
    checkSpyPairs(places.data);
    checkReplayFile(places.data);
    checkLeftovers(places.data);
}

}  // namespace fuzzstore
