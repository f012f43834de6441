#include "decoders/encapsulated.h"

#include <cstring>

#include "decoders/dumps.h"
#include "decoders/protocol.h"

namespace {

constexpr uint8_t EscapeByte = 0x9F;
constexpr uint8_t Mask = 0xAF;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t FrameDelimiter = 0xC0;

// The code bytes after the escape and the value each stands for (sent
// XOR-ed with the mask like every other byte).
struct EscapeCode {
    uint8_t code;
    uint8_t value;
};
constexpr EscapeCode EscapeCodes[] = {
    {0x01, 0x0A}, {0x02, 0x0D}, {0x03, 0x11}, {0x04, 0x13}, {0x40, 0x0B}, {0x41, 0x0C},
    {0x42, 0x0E}, {0x43, 0x0F}, {0x44, 0x10}, {0x45, 0x12}, {0x46, 0x14}, {0x9F, 0x9F},
};

}  // namespace

uint16_t decodeEscapedBody(ByteReader in, std::span<uint8_t> buffer) {
    std::memset(buffer.data(), 0, buffer.size());
    const std::size_t bufferSize = buffer.size();
    uint16_t kept = 0;
    auto store = [&](uint8_t b) {
        if (bufferSize == 0) return;
        if (kept < bufferSize) {
            buffer[kept++] = b;
        } else {
            buffer[bufferSize - 1] = b;
        }
    };
    bool escaped = false;
    while (!in.atEnd()) {
        const uint8_t c = in.u8();
        if (c == LineFeed) continue;
        if (!escaped) {
            if (c == EscapeByte) {
                escaped = true;
            } else {
                store(static_cast<uint8_t>(c ^ Mask));
            }
            continue;
        }
        escaped = false;
        for (const EscapeCode& e : EscapeCodes) {
            if (e.code == c) {
                store(static_cast<uint8_t>(e.value ^ Mask));
                break;
            }
        }
    }
    // A bare datagram needs both of its first two bytes decoded.
    const bool framed = kept >= 1 && buffer[0] == FrameDelimiter;
    const bool bare = kept >= 2 && buffer[0] == 0x45 && buffer[1] == 0x00;
    return framed || bare ? kept : 0;
}

void showEncapsulatedBody(const DecoderContext& dc, ByteReader body) {
    Console& con = dc.con;
    if (body.atEnd()) return;
    uint8_t decoded[EscapedBufferSize];
    const uint16_t length = decodeEscapedBody(body, decoded);
    if (length == 0) return;
    const ByteReader result(decoded, length);

    con.setAttribute(dc.settings.Farbe_Other_textdata);
    textDump(dc, body, false);
    con.endLine();
    con.setAttribute(dc.settings.Farbe_Header_Misc);
    con.write(
        "\xB0\xB0"
        "XJEN?"
        "\xB0\xB0");
    con.setAttribute(dc.settings.Farbe_Other_textdata);
    textDump(dc, result, false);
    con.endLine();
    // A framed datagram starts after its delimiter.
    decodeBody(dc, Pid::Ip, decoded[0] == FrameDelimiter ? result.slice(1, length) : result);
    con.endLine();
}
