#include "mail/mail_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "mail/line_buffer.h"
#include "util/helpers.h"

namespace {

using Line = LineBuffer<1024>;

constexpr std::string_view Crlf = "\r\n";

// Opens an index for appending; `created` tells whether it was made now.
// -1 (the error named) when it cannot be opened.
int openIndex(const MailEnv& env, std::string_view name, bool& created) {
    created = false;
    int fd = env.dir.open(name, O_WRONLY | O_APPEND);
    if (fd < 0 && errno == ENOENT) {
        fd = env.dir.open(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL);
        created = fd >= 0;
    }
    if (fd < 0) noteWriteError(env, name, errno);
    return fd;
}

bool writeLine(int fd, const Line& line) { return writeAll(fd, line.data(), line.size()); }

// Writes the line; a failure is named as a write error of the index.
bool writeIndexLine(const MailEnv& env, int fd, std::string_view name, const Line& line) {
    if (writeLine(fd, line)) return true;
    noteWriteError(env, name, errno);
    return false;
}

// A new index whose head could not be written whole goes again, so that
// the next mail makes it anew with its head and its meta line.
void dropNewIndex(const MailEnv& env, int fd, std::string_view name) {
    ::close(fd);
    env.dir.remove(name);
}

// The escaped form of a visible text, in pieces short enough that no
// escape is ever cut.
void appendEscaped(Line& line, std::string_view text) {
    constexpr std::size_t Piece = 36;  // 36 characters of at most 7 each fit 255
    for (std::size_t at = 0; at < text.size(); at += Piece) line += htmlEscape(text.substr(at, Piece));
}

// A number right-aligned in `width` characters (wider ones take more room).
void appendNumber(Line& line, int32_t value, std::size_t width) {
    const Str255 digits = longToText(value);
    for (std::size_t n = digits.size(); n < width; ++n) line += " ";
    line += digits;
}

Str255 bbsPath(std::string_view name) {
    Str255 path("BBS/");
    appendText(path, name);
    return path;
}

// The head of a new HTML index: its title twice and the way back to the
// meta index. The title holds received text: it comes escaped.
bool writeHtmlHead(const MailEnv& env, int fd, std::string_view name, const Line& title,
                   std::string_view titleEnd, std::string_view back) {
    Line line;
    line += "<HTML><head><title>";
    line += title.view();
    line += titleEnd;
    line += title.view();
    line += "</h1>";
    line += back;
    line += Crlf;
    return writeIndexLine(env, fd, name, line);
}

// The meta index's line for a new index named `name` (below BBS), shown as
// `label` (received text).
bool addToMetaIndex(const MailEnv& env, std::string_view name, std::string_view label, bool html) {
    Line meta;
    if (html) {
        meta += "*** <A HREF=\"";
        meta += name;
        meta += "\">";
        appendEscaped(meta, label);
        meta += "</A>  ";
    } else {
        meta += "*** ";
        meta += label;
        meta += " ... ";
        meta += name;
    }
    return appendMetaIndexLine(env, meta.view());
}

void categoryStep(const MailEnv& env, const FileHeaderInfo& header, bool html) {
    const std::string_view category = header.destination;
    Str255 name(category);
    appendText(name, html ? "/INDEX.HTM" : "/INDEX.TXT");
    bool created = false;
    const Str255 path = bbsPath(name);
    const int fd = openIndex(env, path, created);
    if (fd < 0) return;
    if (created) {
        if (html) {
            Line title;
            title += "Mail-Index Rubrik ";
            appendEscaped(title, category);
            if (!writeHtmlHead(env, fd, path, title, " </title></head><BODY><h1>",
                               "<A HREF=\"../MAIL_IDX.HTM\">Rubriken</A><p><pre>"))
                return dropNewIndex(env, fd, path);
        }
        // Without its meta line nobody finds the new index: it goes again.
        if (!addToMetaIndex(env, name, category, html)) return dropNewIndex(env, fd, path);
    }
    if (!writeIndexEntry(fd, header, header.mailFileName, "../", html)) noteWriteError(env, path, errno);
    ::close(fd);
}

void dayStep(const MailEnv& env, const FileHeaderInfo& header, bool html) {
    Str255 name = dateStamp(env.now);
    appendText(name, html ? ".htm" : ".Txt");
    const Str255 date = dateText(env.now);
    bool created = false;
    const Str255 path = bbsPath(name);
    const int fd = openIndex(env, path, created);
    if (fd < 0) return;
    if (created) {
        if (html) {
            Line title;
            title += "Mail-Index f&uuml;r ";
            appendEscaped(title, date);
            if (!writeHtmlHead(env, fd, path, title, "</title></head><BODY><h1>",
                               "<A HREF=\"MAIL_IDX.HTM\">Rubriken</A><pre>"))
                return dropNewIndex(env, fd, path);
        }
        if (!addToMetaIndex(env, name, date, html)) return dropNewIndex(env, fd, path);
    }
    Str255 target(header.destination);
    appendText(target, "/");
    appendText(target, header.mailFileName);
    if (!writeIndexEntry(fd, header, target, "", html)) noteWriteError(env, path, errno);
    ::close(fd);
}

}  // namespace

bool appendMetaIndexLine(const MailEnv& env, std::string_view text) {
    const bool html = env.settings.IdxHTML;
    const std::string_view name = html ? "BBS/MAIL_IDX.HTM" : "BBS/MAIL_IDX.TXT";
    bool created = false;
    const int fd = openIndex(env, name, created);
    if (fd < 0) return false;
    Line line;
    if (created && html) {
        line += "<HTML><head><title>Meta Index Mail</title></head><BODY><p>";
        line += Crlf;
    }
    line += text;
    line += Crlf;
    // The head and the first line go in one write: a new meta index that
    // cannot take them goes again.
    const bool written = writeIndexLine(env, fd, name, line);
    if (!written && created) {
        dropNewIndex(env, fd, name);
        return false;
    }
    ::close(fd);
    return written;
}

bool writeIndexEntry(int fd, const FileHeaderInfo& h, std::string_view linkTarget,
                     std::string_view linkPrefix, bool html) {
    const std::string_view category = h.destination;
    Line line;
    if (html) {
        line += "<A HREF=\"";
        line += linkPrefix;
        line += category;
        line += "/INDEX.HTM\">";
        appendEscaped(line, fitWidth(category, 8));
        line += "</A> ";
        // The source is shown, not linked: there is no page of a station.
        appendEscaped(line, fitWidth(h.source, 7));
        line += " ";
        line += " <A HREF=\"";
        line += linkTarget;
        line += "\">";
        appendEscaped(line, fitWidth(h.title, 35));
        line += "</A> ";
        line += " @";
        appendEscaped(line, fitWidth(h.distribution, 7));
        line += " ";
        appendNumber(line, h.fileSize, 6);
        line += " Byte  ";
        line += " $";
        appendEscaped(line, h.bulletinId);
        line += "<br>";
    } else {
        line += fitWidth(category, 8);
        appendNumber(line, h.mailSequence, 5);
        line += " ";
        appendNumber(line, h.fileSize, 6);
        line += " ";
        line += fitWidth(h.title, 25);
        line += " <";
        line += fitWidth(h.source, 7);
        line += " @";
        line += fitWidth(h.distribution, 4);
        line += " ID:";
        line += longToHex(static_cast<uint32_t>(h.fileNumber));
        line += " $";
        line += h.bulletinId;
        line += " file:";
        line += linkTarget;
    }
    line += Crlf;
    return writeLine(fd, line);
}

void indexMail(const MailEnv& env, const FileHeaderInfo& header) {
    const bool html = env.settings.IdxHTML;
    categoryStep(env, header, html);
    dayStep(env, header, html);
}
