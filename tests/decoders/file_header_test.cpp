// The PACSAT file header: items into FileHeaderInfo, both magic positions,
// the field capacities, and headers that stop short.
#include "decoders/file_header.h"

#include <gtest/gtest.h>

#include <string>

#include "support/broadcast_builder.h"

namespace {

using pacsat::Bytes;
using pacsat::number;
using pacsat::text;

struct Parsed {
    bool complete;
    FileHeaderInfo h;
};

Parsed parse(const Bytes& bytes) {
    Parsed p{};
    p.complete = parseFileHeader(ByteReader(bytes.data(), bytes.size()), p.h);
    return p;
}

const std::vector<pacsat::Item> EveryItem = {
    number(0x01, 0x0000012A, 4), text(0x02, "RELAIS"),        text(0x03, "TXT"),
    number(0x04, 1234, 4),       number(0x05, 847536307, 4),  number(0x06, 847536000, 4),
    number(0x08, 7, 1),          number(0x09, 0xBEEF, 2),     number(0x0A, 0x1234, 2),
    number(0x0B, 166, 2),        text(0x10, "DL1ABC"),        text(0x11, "DB0ABC"),
    number(0x12, 847530000, 4),  number(0x13, 3, 1),          text(0x14, "ALL @WW"),
    text(0x15, "DL2XYZ"),        number(0x16, 847540000, 4),  number(0x17, 848000000, 4),
    number(0x20, 'B', 1),        text(0x21, "12345DB0ABC"),   text(0x22, "Relais wieder QRV"),
    text(0x23, "RELAIS DB0ABC"), number(0x77, 0xFFFFFFFF, 4),  // unknown: skipped
};

TEST(FileHeader, EveryItemLandsInItsField) {
    const Parsed p = parse(pacsat::fileHeader(EveryItem));
    EXPECT_TRUE(p.complete);
    const FileHeaderInfo& h = p.h;
    EXPECT_EQ(h.fileNumber, 0x12A);
    EXPECT_EQ(h.fileName, "RELAIS");
    EXPECT_EQ(h.fileExtension, "TXT");
    EXPECT_EQ(h.fileSize, 1234);
    EXPECT_EQ(h.createTime, 847536307);
    EXPECT_EQ(h.lastModifiedTime, 847536000);
    EXPECT_EQ(h.fileType, 7);
    EXPECT_EQ(h.bodyChecksum, 0xBEEF);
    EXPECT_EQ(h.bodyOffset, 166);
    EXPECT_EQ(h.source, "DL1ABC");
    EXPECT_EQ(h.uploader, "DB0ABC");
    EXPECT_EQ(h.uploadTime, 847530000);
    EXPECT_EQ(h.downloadCount, 3);
    EXPECT_EQ(h.destination, "ALL");
    EXPECT_EQ(h.distribution, "WW");
    EXPECT_EQ(h.downloader, "DL2XYZ");
    EXPECT_EQ(h.downloadTime, 847540000);
    EXPECT_EQ(h.expireTime, 848000000);
    EXPECT_EQ(h.messageType, 'B');
    EXPECT_EQ(h.bulletinId, "12345DB0ABC");
    EXPECT_EQ(h.title, "Relais wieder QRV");
    EXPECT_EQ(h.keywords, "RELAIS DB0ABC");
    EXPECT_TRUE(h.mailFileName.empty());
    EXPECT_EQ(h.mailSequence, 0);
}

TEST(FileHeader, MagicAtOffsetEightReadsLikeMagicAtZero) {
    const Parsed at0 = parse(pacsat::fileHeader(EveryItem));
    const Parsed at8 = parse(pacsat::fileHeader(EveryItem, true));
    EXPECT_TRUE(at8.complete);
    EXPECT_EQ(at8.h.title, at0.h.title);
    EXPECT_EQ(at8.h.fileSize, at0.h.fileSize);
    EXPECT_EQ(at8.h.bulletinId, at0.h.bulletinId);
}

TEST(FileHeader, WithoutMagicNothingIsRead) {
    Bytes bytes = pacsat::fileHeader({text(0x22, "Titel")});
    bytes[1] = 0x56;
    const Parsed p = parse(bytes);
    EXPECT_FALSE(p.complete);
    EXPECT_TRUE(p.h.title.empty());
    // Magic at 8 needs its two bytes inside the data.
    const Bytes cut = {1, 2, 3, 4, 5, 6, 7, 8, 0xAA};
    EXPECT_FALSE(parse(cut).complete);
    EXPECT_FALSE(parse(Bytes{}).complete);
    EXPECT_FALSE(parse(Bytes{0xAA}).complete);
}

TEST(FileHeader, DestinationSplitsAtBlankAt) {
    const std::string longKeywords(50, 'k');
    struct Case {
        const char* destination;
        std::string keywords;
        const char* name;
        std::string distribution;
    };
    const Case cases[] = {
        {"ALL @WW", "", "ALL", "WW"},
        {"ALL @ WW", "", "ALL", " WW"},
        {"ALL", "RELAIS", "ALL", "RELAIS"},
        {"ALL", longKeywords, "ALL", std::string(40, 'k')},
        {"ALL@WW", "", "ALL@WW", ""},
        {"ALL @", "KEY", "ALL", "KEY"},  // an empty @-part takes the keywords
    };
    for (const Case& c : cases) {
        std::vector<pacsat::Item> items = {text(0x14, c.destination)};
        if (!c.keywords.empty()) items.push_back(text(0x23, c.keywords));
        const Parsed p = parse(pacsat::fileHeader(items));
        EXPECT_EQ(p.h.destination, c.name) << c.destination;
        EXPECT_EQ(p.h.distribution.str(), c.distribution) << c.destination;
    }
}

TEST(FileHeader, TitleEndingInCarriageReturnEndsInABlank) {
    EXPECT_EQ(parse(pacsat::fileHeader({text(0x22, "Titel\r")})).h.title, "Titel ");
    EXPECT_EQ(parse(pacsat::fileHeader({text(0x22, "Ti\rtel")})).h.title, "Ti\rtel");
}

TEST(FileHeader, ItemLengthsAreReadWithinTheItemAndTheField) {
    // A file-type item of four bytes fills fileType from its first byte, and
    // the next item is read after all four.
    Parsed p = parse(pacsat::fileHeader({number(0x08, 0x04030209, 4), text(0x22, "next")}));
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.h.fileType, 9);
    EXPECT_EQ(p.h.title, "next");

    // A short number fills the low bytes only; an empty one nothing.
    p = parse(pacsat::fileHeader({number(0x04, 0x0201, 2), number(0x09, 0x77, 1), number(0x08, 0, 0)}));
    EXPECT_EQ(p.h.fileSize, 0x0201);
    EXPECT_EQ(p.h.bodyChecksum, 0x77);
    EXPECT_EQ(p.h.fileType, 0);

    // A number longer than its field: the field's bytes, the rest skipped.
    p = parse(pacsat::fileHeader({number(0x0B, 0x44332211, 4), text(0x10, "DL1ABC")}));
    EXPECT_EQ(p.h.bodyOffset, 0x2211);
    EXPECT_EQ(p.h.source, "DL1ABC");

    // Texts are cut to their field's capacity.
    p = parse(pacsat::fileHeader(
        {text(0x10, std::string(60, 's')), text(0x11, "DB0ABC-15"), text(0x22, std::string(255, 't'))}));
    EXPECT_EQ(p.h.source.str(), std::string(40, 's'));
    EXPECT_EQ(p.h.uploader, "DB0ABC");
    EXPECT_EQ(p.h.title.size(), 255u);
}

TEST(FileHeader, HeadersThatStopShortKeepTheItemsBefore) {
    const Bytes whole = pacsat::fileHeader({text(0x22, "Titel"), number(0x04, 99, 4)});
    struct Case {
        const char* what;
        Bytes bytes;
        bool sizeRead;
    };
    Bytes stop = pacsat::fileHeader({text(0x22, "Titel"), number(0xFFFF, 0, 0), number(0x04, 99, 4)});
    const Case cases[] = {
        {"the end item is missing",
         pacsat::fileHeader({text(0x22, "Titel"), number(0x04, 99, 4)}, false, false), true},
        {"0xFFFF stops reading", stop, false},
        {"the size item reaches past the bytes", ax25::prefix(whole, whole.size() - 4), false},
        {"an item head of two bytes", ax25::prefix(whole, 2 + 3 + 5 + 2), false},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.bytes);
        EXPECT_FALSE(p.complete) << c.what;
        EXPECT_EQ(p.h.title, "Titel") << c.what;
        EXPECT_EQ(p.h.fileSize, c.sizeRead ? 99 : 0) << c.what;
    }
    // Every shorter prefix of a whole header is incomplete, and read only inside.
    const Bytes all = pacsat::fileHeader(EveryItem);
    for (std::size_t n = 0; n < all.size(); ++n) EXPECT_FALSE(parse(ax25::prefix(all, n)).complete) << n;
    EXPECT_TRUE(parse(all).complete);
}

}  // namespace
