// Builders for PACSAT-style broadcast files and frames, independent of the
// program's own code: the file header with its numbered items, whole
// bulletin files, the frames (PID 0xBB bodies) that carry their chunks, and
// the XMODEM CRC computed bit by bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/ax25_builder.h"

namespace pacsat {

using Bytes = ax25::Bytes;

struct Item {
    uint16_t id;
    Bytes value;
};

// A number item of `width` little-endian bytes; a text item.
Item number(uint16_t id, uint32_t value, std::size_t width);
Item text(uint16_t id, std::string_view value);

// Magic (at offset 0, or after 8 other bytes), the items, and the end item
// unless `end` is false.
Bytes fileHeader(const std::vector<Item>& items, bool magicAt8 = false, bool end = true);

// A bulletin as a broadcast server sends it.
struct Bulletin {
    uint32_t fileNumber = 0x12A;
    std::string title = "Relais DB0ABC wieder QRV";
    std::string keywords;
    std::string destination = "ALL @WW";
    std::string source = "DL1ABC";
    std::string bulletinId = "12345DB0ABC";
    std::string uploader;
    std::string downloader;
    uint32_t createTime = 847536307;  // Sat, 9 Nov 1996 10:45:07
    uint32_t lastModifiedTime = 0;
    uint32_t uploadTime = 0;
    uint32_t downloadTime = 0;
    uint32_t expireTime = 0;
    uint8_t downloadCount = 0;
    uint8_t messageType = 0;
    uint8_t fileType = 0;
    std::string body = "Hallo,\r\nder Umsetzer ist wieder in Betrieb.\r\n73 de DL1ABC\r\n";
    // Items after the others (to test odd headers).
    std::vector<Item> extra;
};

// The whole file: its header (file number, size, times, texts, body offset)
// and the body. File size and body offset are the file's own.
Bytes bulletinFile(const Bulletin& b);

// One frame body: flags (version in bits 2-3, 0x20 for the last chunk), file
// ID, file type, 24-bit offset, data, then the CRC, high byte first.
Bytes frame(uint32_t fileId, uint32_t offset, const Bytes& data, bool last = false, uint8_t fileType = 0,
            uint8_t version = 0);

// The file cut into chunks of `size` bytes, in order, the last one marked.
std::vector<Bytes> chunks(const Bytes& file, uint32_t fileId, std::size_t size);

// A file number as the receiver names its files: 8 upper-case hex digits.
std::string hex8(uint32_t fileNumber);

// The ranges (start, end, both inclusive) a 345-byte state record names:
// its range count at offset 103, the ranges from 105 on, little-endian.
// None for a record of another size.
std::vector<std::pair<uint32_t, uint32_t>> stateRanges(const std::string& record);

// The broadcast receiver's state record (345 bytes) as it is found on disk:
// the last chunk's offset and length, the file number, the last-chunk flag,
// the station and base path as length-prefixed texts (9 and 81 bytes), the
// range count and 30 ranges of start and end (ranges beyond the list are
// zero).
Bytes stateRecord(int32_t chunkOffset, int32_t chunkLength, int32_t fileNumber, uint8_t last,
                  const std::string& station, const std::string& basePath,
                  const std::vector<std::pair<int32_t, int32_t>>& ranges, uint16_t rangeCount);

// CRC-16 polynomial 0x1021, most significant bit first, from `start`.
uint16_t crcXmodem(const uint8_t* data, std::size_t n, uint16_t start = 0);

}  // namespace pacsat
