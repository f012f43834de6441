#include "support/broadcast_builder.h"

#include <cstdio>

namespace pacsat {

Item number(uint16_t id, uint32_t value, std::size_t width) {
    Item item{id, {}};
    for (std::size_t i = 0; i < width; ++i) item.value.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return item;
}

Item text(uint16_t id, std::string_view value) { return Item{id, ax25::toBytes(value)}; }

namespace {

void appendItem(Bytes& out, const Item& item) {
    ax25::appendLe16(out, item.id);
    out.push_back(static_cast<uint8_t>(item.value.size()));
    ax25::append(out, item.value);
}

}  // namespace

Bytes fileHeader(const std::vector<Item>& items, bool magicAt8, bool end) {
    Bytes out;
    if (magicAt8) ax25::append(out, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    out.push_back(0xAA);
    out.push_back(0x55);
    for (const Item& item : items) appendItem(out, item);
    if (end) appendItem(out, Item{0x0000, {}});
    return out;
}

Bytes bulletinFile(const Bulletin& b) {
    std::vector<Item> items = {
        number(0x01, b.fileNumber, 4),
        number(0x04, 0, 4),  // the size, filled in below
        number(0x05, b.createTime, 4),
        number(0x08, b.fileType, 1),
        text(0x10, b.source),
        text(0x14, b.destination),
        text(0x21, b.bulletinId),
        text(0x22, b.title),
        number(0x0B, 0, 2),  // the body offset, filled in below
    };
    if (!b.keywords.empty()) items.push_back(text(0x23, b.keywords));
    if (!b.uploader.empty()) items.push_back(text(0x11, b.uploader));
    if (!b.downloader.empty()) items.push_back(text(0x15, b.downloader));
    if (b.lastModifiedTime) items.push_back(number(0x06, b.lastModifiedTime, 4));
    if (b.uploadTime) items.push_back(number(0x12, b.uploadTime, 4));
    if (b.downloadTime) items.push_back(number(0x16, b.downloadTime, 4));
    if (b.expireTime) items.push_back(number(0x17, b.expireTime, 4));
    if (b.downloadCount) items.push_back(number(0x13, b.downloadCount, 1));
    if (b.messageType) items.push_back(number(0x20, b.messageType, 1));
    for (const Item& e : b.extra) items.push_back(e);

    const std::size_t headerLength = fileHeader(items).size();
    const std::size_t size = headerLength + b.body.size();
    items[1] = number(0x04, static_cast<uint32_t>(size), 4);
    items[8] = number(0x0B, static_cast<uint32_t>(headerLength), 2);
    Bytes out = fileHeader(items);
    ax25::append(out, b.body);
    return out;
}

std::string hex8(uint32_t fileNumber) {
    char s[9];
    std::snprintf(s, sizeof s, "%08X", fileNumber);
    return s;
}

std::vector<std::pair<uint32_t, uint32_t>> stateRanges(const std::string& record) {
    auto le32 = [&](std::size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(record[at + static_cast<std::size_t>(i)]);
        return v;
    };
    std::vector<std::pair<uint32_t, uint32_t>> out;
    if (record.size() != 345) return out;
    const uint32_t count =
        static_cast<uint8_t>(record[103]) | static_cast<uint32_t>(static_cast<uint8_t>(record[104])) << 8;
    for (uint32_t i = 0; i < count && i < 30; ++i) out.emplace_back(le32(105 + 8 * i), le32(109 + 8 * i));
    return out;
}

Bytes stateRecord(int32_t chunkOffset, int32_t chunkLength, int32_t fileNumber, uint8_t last,
                  const std::string& station, const std::string& basePath,
                  const std::vector<std::pair<int32_t, int32_t>>& ranges, uint16_t rangeCount) {
    Bytes r;
    ax25::appendLe32(r, static_cast<uint32_t>(chunkOffset));
    ax25::appendLe32(r, static_cast<uint32_t>(chunkLength));
    ax25::appendLe32(r, static_cast<uint32_t>(fileNumber));
    r.push_back(last);
    r.push_back(static_cast<uint8_t>(station.size()));
    ax25::append(r, station);
    r.resize(22, 0);
    r.push_back(static_cast<uint8_t>(basePath.size()));
    ax25::append(r, basePath);
    r.resize(103, 0);
    ax25::appendLe16(r, rangeCount);
    for (const auto& range : ranges) {
        ax25::appendLe32(r, static_cast<uint32_t>(range.first));
        ax25::appendLe32(r, static_cast<uint32_t>(range.second));
    }
    r.resize(345, 0);
    return r;
}

uint16_t crcXmodem(const uint8_t* data, std::size_t n, uint16_t start) {
    uint16_t crc = start;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

Bytes frame(uint32_t fileId, uint32_t offset, const Bytes& data, bool last, uint8_t fileType,
            uint8_t version) {
    Bytes out;
    out.push_back(static_cast<uint8_t>(((version & 3) << 2) | (last ? 0x20 : 0)));
    ax25::appendLe32(out, fileId);
    out.push_back(fileType);
    out.push_back(static_cast<uint8_t>(offset));
    out.push_back(static_cast<uint8_t>(offset >> 8));
    out.push_back(static_cast<uint8_t>(offset >> 16));
    ax25::append(out, data);
    const uint16_t crc = crcXmodem(out.data(), out.size());
    ax25::appendBe16(out, crc);
    return out;
}

std::vector<Bytes> chunks(const Bytes& file, uint32_t fileId, std::size_t size) {
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < file.size(); at += size) {
        const std::size_t n = file.size() - at < size ? file.size() - at : size;
        Bytes data(file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + n));
        out.push_back(frame(fileId, static_cast<uint32_t>(at), data, at + n == file.size()));
    }
    return out;
}

}  // namespace pacsat
