// The PACSAT file header a broadcast file begins with: the magic 0xAA 0x55
// (at offset 0, or at offset 8), then numbered items up to the end item
// 0x0000. `FileHeaderInfo` describes one bulletin for the whole program: the
// broadcast display and reassembly read it from a file's first bytes, the
// bulletin detector of followed sessions fills it from a bulletin's lines,
// and the mail writer and the indexes build their lines from it.
#pragma once

#include <cstdint>

#include "util/byte_reader.h"
#include "util/str255.h"

struct FileHeaderInfo {
    int32_t fileNumber = 0;    // item 0x01
    int32_t fileSize = 0;      // 0x04
    Str255 title;              // 0x22
    Str255 keywords;           // 0x23
    Text<40> destination;      // 0x14, cut before " @"
    Text<40> distribution;     // the part of 0x14 after " @", else the keywords
    Text<40> source;           // 0x10
    Text<40> mailFileName;     // set by the mail writer
    Text<40> fileName;         // 0x02
    Text<40> fileExtension;    // 0x03
    Text<40> bulletinId;       // 0x21
    Text<6> uploader;          // 0x11
    Text<6> downloader;        // 0x15
    int32_t mailSequence = 0;  // set by the mail writer
    // Seconds since 1970 of local time; 0 when absent.
    int32_t expireTime = 0;        // 0x17
    int32_t lastModifiedTime = 0;  // 0x06
    int32_t uploadTime = 0;        // 0x12
    int32_t createTime = 0;        // 0x05
    int32_t downloadTime = 0;      // 0x16
    char messageType = 0;          // 0x20
    uint8_t downloadCount = 0;     // 0x13
    uint8_t fileType = 0;          // 0x08
    uint16_t bodyChecksum = 0;     // 0x09
    uint16_t bodyOffset = 0;       // 0x0B: the header's own length
};

// Fills the record from the header at the start of the bytes. True when the
// end item was reached within them (the header is complete); false when
// there is no magic (the record stays empty) or the header goes on beyond
// the bytes (the items read so far are kept).
bool parseFileHeader(ByteReader bytes, FileHeaderInfo& header);
