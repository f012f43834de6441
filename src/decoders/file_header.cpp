#include "decoders/file_header.h"

#include <string_view>
#include <type_traits>

namespace {

constexpr uint8_t Magic0 = 0xAA, Magic1 = 0x55;
constexpr std::size_t ItemHead = 3;  // identifier (16 bits) and length (8 bits)

constexpr uint16_t EndItem = 0x0000;
constexpr uint16_t StopItem = 0xFFFF;

// Where the items start: after the magic at offset 0, or after the one at
// offset 8; 0 when neither is there.
std::size_t itemsStart(const ByteReader& bytes) {
    if (bytes.contains(0, 2) && bytes.at(0) == Magic0 && bytes.at(1) == Magic1) return 2;
    if (bytes.contains(8, 2) && bytes.at(8) == Magic0 && bytes.at(9) == Magic1) return 10;
    return 0;
}

// Copies up to `width` value bytes into the low-order bytes of a number,
// least significant first; the bytes above them keep what they held.
template <class Number>
void copyLow(Number& field, ByteReader value, std::size_t width) {
    using Unsigned = std::make_unsigned_t<Number>;
    Unsigned v = static_cast<Unsigned>(field);
    for (std::size_t i = 0; i < width && !value.atEnd(); ++i) {
        const Unsigned mask = static_cast<Unsigned>(Unsigned(0xFF) << (8 * i));
        v = static_cast<Unsigned>((v & ~mask) | (Unsigned(value.u8()) << (8 * i)));
    }
    field = static_cast<Number>(v);
}

template <std::size_t Cap>
void copyText(Text<Cap>& field, ByteReader value) {
    field.assign(value.data(), value.size());
}

void readItem(FileHeaderInfo& h, uint16_t id, ByteReader value) {
    switch (id) {
        case 0x01:
            copyLow(h.fileNumber, value, 4);
            break;
        case 0x04:
            copyLow(h.fileSize, value, 4);
            break;
        case 0x05:
            copyLow(h.createTime, value, 4);
            break;
        case 0x06:
            copyLow(h.lastModifiedTime, value, 4);
            break;
        case 0x12:
            copyLow(h.uploadTime, value, 4);
            break;
        case 0x16:
            copyLow(h.downloadTime, value, 4);
            break;
        case 0x17:
            copyLow(h.expireTime, value, 4);
            break;
        case 0x0B:
            copyLow(h.bodyOffset, value, 2);
            break;
        case 0x08:
            copyLow(h.fileType, value, 1);
            break;
        case 0x13:
            copyLow(h.downloadCount, value, 1);
            break;
        case 0x20:
            copyLow(h.messageType, value, 1);
            break;
        case 0x09:
            copyLow(h.bodyChecksum, value, 2);
            break;
        case 0x02:
            copyText(h.fileName, value);
            break;
        case 0x03:
            copyText(h.fileExtension, value);
            break;
        case 0x10:
            copyText(h.source, value);
            break;
        case 0x11:
            copyText(h.uploader, value);
            break;
        case 0x14:
            copyText(h.destination, value);
            break;
        case 0x15:
            copyText(h.downloader, value);
            break;
        case 0x21:
            copyText(h.bulletinId, value);
            break;
        case 0x22:
            copyText(h.title, value);
            break;
        case 0x23:
            copyText(h.keywords, value);
            break;
        default:
            break;  // 0x0A (the header checksum) and the rest carry nothing we use
    }
}

// What every header gets after reading, complete or not.
void finish(FileHeaderInfo& h) {
    if (!h.title.empty() && h.title[h.title.size() - 1] == '\r') h.title[h.title.size() - 1] = ' ';
    const std::size_t at = h.destination.view().find(" @");
    if (at != std::string_view::npos) {
        h.distribution = h.destination.view().substr(at + 2);
        h.destination.truncate(at);
    }
    if (h.distribution.empty()) h.distribution = h.keywords;
}

}  // namespace

bool parseFileHeader(ByteReader bytes, FileHeaderInfo& header) {
    header = FileHeaderInfo{};
    const std::size_t start = itemsStart(bytes);
    if (start == 0) return false;
    bytes.seek(start);

    bool complete = false;
    // Every item moves on by at least its three head bytes, or reading stops.
    while (!bytes.atEnd()) {
        if (!bytes.has(ItemHead)) break;
        const uint16_t id = bytes.le16();
        const uint8_t length = bytes.u8();
        if (!bytes.has(length)) break;  // the item reaches past the bytes given
        const ByteReader value = bytes.take(length);
        if (id == EndItem) {
            complete = true;
            break;
        }
        if (id == StopItem) break;
        readItem(header, id, value);
    }
    finish(header);
    return complete;
}
