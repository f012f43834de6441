// /files/...: the spy index, spy files, mail indexes and mails, read-only.
//
// Only these are served: a file below "SPY/" or "BBS/" (at most two levels
// down: BBS/<category>/<mail>), and the spy index of the data directory
// (SPY_IDX.HTM, SPY_IDX.TXT). Each step of the name is letters, digits and
// "_", "-", "$", "." (not first); the reassembly's and the mail writer's
// own files (".$DT", ".$WR", ".$WT", ".$$$", BID.MON) are not served. The
// file is opened step by step below the data directory without following
// a symbolic link, and must be a regular file: anything else, ".." in any
// spelling (the server decodes "%2e%2e" and "%2f" before the name is
// looked at; a backslash or a "%" left in it is no name), a device or a
// directory, is "not found". There are no directory listings: the indexes
// are the listings.
//
// Stored text is code page 437 (or what --charset names); it is served as
// UTF-8, each byte as its glyph, a CR, an LF and a CR LF each one line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/charset.h"

enum class ServedKind : uint8_t { Text, Html };

// The name below the data directory for the part of the path after
// "/files/", or "" when it is not served. kind: HTML for ".htm" in any case.
std::string servedFileName(std::string_view path, ServedKind& kind);

// Opens the name below the directory dirFd; -1 unless it is a regular file
// reached without a symbolic link.
int openServedFile(int dirFd, std::string_view name);

// A stored file's bytes as UTF-8 text, block by block.
class StoredTextConverter {
public:
    explicit StoredTextConverter(Charset charset) : decoder_(charset) {}
    // Appends the UTF-8 of n more bytes to out.
    void convert(const uint8_t* in, std::size_t n, std::string& out);
    // Appends what is still held back at the end of the file.
    void finish(std::string& out);

private:
    void putCell(uint8_t cell, std::string& out);
    CharsetDecoder decoder_;
    bool afterCr_ = false;
};
