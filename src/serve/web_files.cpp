#include "serve/web_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/cp437.h"

namespace {

constexpr std::size_t MaxStep = 80;
constexpr std::string_view SpyIndexes[] = {"SPY_IDX.HTM", "SPY_IDX.TXT"};
// The broadcast reassembly's data, state and temporary state files, the
// mail writer's file being assembled.
constexpr std::string_view OwnEndings[] = {".$DT", ".$WR", ".$WT", ".$$$"};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool endsWithNoCase(std::string_view s, std::string_view ending) {
    if (s.size() < ending.size()) return false;
    for (std::size_t i = 0; i < ending.size(); ++i)
        if (upper(s[s.size() - ending.size() + i]) != upper(ending[i])) return false;
    return true;
}

bool sameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && endsWithNoCase(a, b);
}

bool stepCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '$' || c == '.';
}

bool goodStep(std::string_view step) {
    if (step.empty() || step.size() > MaxStep || step[0] == '.') return false;
    for (char c : step)
        if (!stepCharacter(c)) return false;
    return true;
}

}  // namespace

std::string servedFileName(std::string_view path, ServedKind& kind) {
    std::array<std::string_view, 3> steps{};
    std::size_t count = 0;
    std::string_view rest = path;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        if (!goodStep(step) || count == steps.size()) return "";
        steps[count++] = step;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const std::string_view last = steps[count - 1];
    if (count == 1) {
        bool index = false;
        for (std::string_view name : SpyIndexes) index = index || last == name;
        if (!index) return "";
    } else if (steps[0] != "SPY" && steps[0] != "BBS") {
        return "";
    } else if (steps[0] == "SPY" && count > 2) {
        return "";
    }
    for (std::string_view ending : OwnEndings)
        if (endsWithNoCase(last, ending)) return "";
    if (sameNoCase(last, "BID.MON")) return "";
    kind = endsWithNoCase(last, ".htm") ? ServedKind::Html : ServedKind::Text;
    return std::string(path);
}

int openServedFile(int dirFd, std::string_view name) {
    int at = dirFd;
    std::string_view rest = name;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string step(rest.substr(0, slash));
        const bool last = slash == std::string_view::npos;
        const int flags = last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                               : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int fd = ::openat(at, step.c_str(), flags);
        if (at != dirFd) ::close(at);
        if (fd < 0) return -1;
        if (last) {
            struct stat sb {};
            if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
                ::close(fd);
                return -1;
            }
            return fd;
        }
        at = fd;
        rest.remove_prefix(slash + 1);
    }
}

void StoredTextConverter::putCell(uint8_t cell, std::string& out) {
    if (cell == '\n') {
        // The LF of a CR LF ends the line the CR ended already.
        if (!afterCr_) out.push_back('\n');
        afterCr_ = false;
        return;
    }
    afterCr_ = cell == '\r';
    if (cell == '\r') {
        out.push_back('\n');
    } else if (cell == '\t') {
        out.push_back('\t');
    } else {
        const Utf8Glyph& g = cp437Utf8(cell);
        out.append(g.bytes, g.size);
    }
}

void StoredTextConverter::convert(const uint8_t* in, std::size_t n, std::string& out) {
    uint8_t cells[512 + CharsetDecoder::MaxCarry];
    while (n > 0) {
        const std::size_t take = n < 512 ? n : 512;
        const std::size_t count = decoder_.convert(in, take, cells);
        for (std::size_t i = 0; i < count; ++i) putCell(cells[i], out);
        in += take;
        n -= take;
    }
}

void StoredTextConverter::finish(std::string& out) {
    uint8_t cells[CharsetDecoder::MaxCarry];
    const std::size_t count = decoder_.finish(cells);
    for (std::size_t i = 0; i < count; ++i) putCell(cells[i], out);
}
