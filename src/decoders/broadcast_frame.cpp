#include "decoders/broadcast_frame.h"

#include "decoders/dumps.h"
#include "decoders/file_header.h"
#include "util/crc.h"
#include "util/helpers.h"

namespace {

constexpr std::size_t OffFlags = 0;
constexpr std::size_t OffFileId = 1;
constexpr std::size_t OffFileType = 5;
constexpr std::size_t OffOffset = 6;
constexpr std::size_t OffData = 9;
constexpr std::size_t HeadAndCrc = 11;
constexpr uint8_t VersionBits = 0x0C;
constexpr uint8_t LastChunkBit = 0x20;

// The header text: each field only when its bytes lie inside the body.
Str255 headerText(const ByteReader& body) {
    Str255 text(
        "\xB0\xB0"
        "BC"
        "\xB0\xB0\xB0");
    const uint8_t flags = body.at(OffFlags);
    if (body.contains(OffFlags)) {
        appendText(text, "Ver.");
        appendText(text, wordToText(static_cast<uint16_t>((flags & VersionBits) / 4)));
    }
    if (body.contains(OffFileType)) {
        appendText(text, " Typ:");
        appendText(text, wordToText(body.at(OffFileType)));
    }
    if (body.contains(OffFileId, 4)) {
        appendText(text, " ID:");
        ByteReader id = body.slice(OffFileId, 4);
        appendText(text, longToHex(id.le32()));
    }
    if (body.contains(OffOffset, 3)) {
        appendText(text, " offset:");
        appendText(text, longToText(static_cast<int32_t>(body.le24At(OffOffset))));
    }
    appendText(text, " Len:");
    appendText(text, longToText(static_cast<int32_t>(body.size()) - static_cast<int32_t>(HeadAndCrc)));
    if (body.contains(OffFlags) && (flags & LastChunkBit)) appendText(text, "  LAST");

    // The check needs the two CRC bytes; a body of 0 or 1 bytes has none.
    if (body.size() >= 2) {
        const uint16_t residue =
            crcXmodem(0, body.data(), static_cast<uint16_t>(body.size() <= 0xFFFF ? body.size() : 0xFFFF));
        if (residue != 0) {
            appendText(text, "\r\n FEHLER FRAME CRC ");
            appendText(text, byteToHex(body.at(body.size() - 2)));
            appendText(text, byteToHex(body.at(body.size() - 1)));
            appendText(text, " ");
            appendText(text, wordToHex(residue));
        }
    }
    return text;
}

}  // namespace

Str255 describeFileHeader(ByteReader data) {
    FileHeaderInfo h;
    const bool complete = parseFileHeader(data, h);
    Str255 text(
        "\xB0\xB0"
        "DateiInfo"
        "\xB0\xB0"
        " ID:");
    appendText(text, longToHex(static_cast<uint32_t>(h.fileNumber)));
    appendText(text, " L\x84nge:");
    appendText(text, wordToText(h.bodyOffset));
    appendText(text, "/");
    appendText(text, longToText(h.fileSize));
    appendText(text, "  ");
    appendText(text, h.destination);
    appendText(text, " @ ");
    appendText(text, h.distribution);
    appendText(text, "  ");
    appendText(text, h.source);
    appendText(text, "  $");
    appendText(text, h.bulletinId);
    appendText(text, "\r\n  \"");
    appendText(text, h.title);
    appendText(text, "\"");
    if (!complete) appendText(text, "\r\n[Fortsetzung folgt]");
    return text;
}

void decodeBroadcastFrame(const DecoderContext& ctx, ByteReader body) {
    Console& con = ctx.con;
    const Settings& s = ctx.settings;
    setTextAttribute(con, s.Farbe_Header_BC);
    con.write(headerText(body));

    // Only a whole head makes a chunk: its offset says what the data are.
    const bool whole = body.size() >= HeadAndCrc;
    const bool describesHeader = whole && body.le24At(OffOffset) == 0;
    if (!describesHeader && !s.ShowBCBody) return;

    Str255 bodyText;
    if (describesHeader) {
        bodyText = describeFileHeader(body.slice(OffData, body.size() - HeadAndCrc));
    } else {
        setTextAttribute(con, s.Farbe_Other_textdata);
        if (whole) {
            const ByteReader data = body.slice(OffData, body.size() - HeadAndCrc);
            bodyText.assign(data.data(), data.size());
        }
    }
    con.endLine();
    textDump(ctx, ByteReader(bodyText.bytes(), bodyText.size()), true);
}
