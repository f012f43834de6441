#include "platform/charset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr uint8_t M = MissingGlyph;

// Converts text in one run and ends it.
std::string cells(Charset charset, const std::string& bytes) {
    CharsetDecoder d(charset);
    std::vector<uint8_t> out(bytes.size() + CharsetDecoder::MaxCarry);
    std::size_t n = d.convert(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
    n += d.finish(out.data() + n);
    return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

std::string byteString(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

TEST(Charset, Cp437AndSingleBytesOfUtf8ShowEveryByteAsItself) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(cells(Charset::Cp437, one), one) << b;
        // A lone byte is ASCII, or no whole UTF-8 character: shown as it is.
        EXPECT_EQ(cells(Charset::Utf8, one), one) << b;
    }
}

TEST(Charset, Latin1BytesBecomeTheirCp437Cells) {
    // Python's cp437 codec on each Latin-1 character, M where it has none;
    // and the section and pilcrow signs, which code page 437 draws for 0x15
    // and 0x14 (the codec reads those bytes as controls).
    const int high[128] = {
        M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,     // 80
        M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,    M,     // 90
        0xFF, 0xAD, 0x9B, 0x9C, M,    0x9D, M,    0x15, M,    M,    0xA6, 0xAE, 0xAA, M,    M,    M,     // A0
        0xF8, 0xF1, 0xFD, M,    M,    0xE6, 0x14, 0xFA, M,    M,    0xA7, 0xAF, 0xAC, 0xAB, M,    0xA8,  // B0
        M,    M,    M,    M,    0x8E, 0x8F, 0x92, 0x80, M,    0x90, M,    M,    M,    M,    M,    M,     // C0
        M,    0xA5, M,    M,    M,    M,    0x99, M,    M,    M,    M,    M,    0x9A, M,    M,    0xE1,  // D0
        0x85, 0xA0, 0x83, M,    0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,  // E0
        M,    0xA4, 0x95, 0xA2, 0x93, M,    0x94, 0xF6, M,    0x97, 0xA3, 0x96, 0x81, M,    M,    0x98,  // F0
    };
    std::string all, expected;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
        expected.push_back(static_cast<char>(b < 0x80 ? b : high[b - 0x80]));
    }
    EXPECT_EQ(cells(Charset::Latin1, all), expected);
    EXPECT_EQ(cells(Charset::Latin1,
                    "Gr\xFC\xDF"
                    "e aus K\xF6ln"),
              "Gr\x81\xE1"
              "e aus K\x94ln");
}

TEST(Charset, Utf8SequencesAndTheirFaults) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ASCII and controls", "Hallo\r\n\x1B[2J", "Hallo\r\n\x1B[2J"},
        {"two-byte umlauts and sharp s",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\x81\xE1"
         "e"},
        {"three-byte box drawing", "\xE2\x96\x91\xE2\x95\x94", "\xB0\xC9"},
        {"the glyphs of 0x01 and 0x7F", "\xE2\x98\xBA\xE2\x8C\x82", "\x01\x7F"},
        {"no-break space", "\xC2\xA0", "\xFF"},
        {"look-alike Greek beta for sharp s", "\xCE\xB2", "\xE1"},
        {"euro sign lacks a cell", "5 \xE2\x82\xAC", byteString({'5', ' ', M})},
        {"C1 control lacks a cell", "\xC2\x85", byteString({M})},
        {"four-byte character: one cell",
         "a\xF0\x9F\x98\x80"
         "b",
         byteString({'a', M, 'b'})},
        {"highest character", "\xF4\x8F\xBF\xBF", byteString({M})},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
        {"overlong two-byte", "\xC0\x80\xC1\xBF", "\xC0\x80\xC1\xBF"},
        {"overlong three-byte", "\xE0\x80\xAF", "\xE0\x80\xAF"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", "\xF0\x8F\xBF\xBF"},
        {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"last character below the surrogates", "\xED\x9F\xBF", byteString({M})},
        {"truncated at the end", "ok\xE2\x82", "ok\xE2\x82"},
        {"broken off by ASCII, which counts", "\xE2\x82x\xC3", "\xE2\x82x\xC3"},
        {"broken off by a new lead byte", "\xE2\xC3\xA4", "\xE2\x84"},
        {"stray continuation bytes", "\x80\xBF\xC3\xA4\xA4", "\x80\xBF\x84\xA4"},
        {"bytes that never start anything", "\xF5\xFE\xFF", "\xF5\xFE\xFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(cells(Charset::Utf8, c.in), c.out) << c.what;
}

TEST(Charset, EveryCp437CharacterSentAsUtf8ShowsAsItsCell) {
    for (int b = 1; b < 256; ++b) {
        char bytes[4];
        std::size_t k = encodeUtf8(cp437ToUnicode(static_cast<uint8_t>(b)), bytes);
        EXPECT_EQ(cells(Charset::Utf8, std::string(bytes, k)), std::string(1, static_cast<char>(b))) << b;
    }
}

TEST(Charset, SplitRunsGiveTheSameCellsAsOneRun) {
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x96\x91 \xED\xA0\x80 \xC3 \xE2\x82 \xF0\x9F\x98\xC3\xA4 "
        "end\xE2";
    const std::string whole = cells(Charset::Utf8, text);
    std::mt19937 rng(437);
    for (int round = 0; round < 200; ++round) {
        CharsetDecoder d(Charset::Utf8);
        std::string got;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t n = 1 + rng() % 5;
            if (n > text.size() - pos) n = text.size() - pos;
            uint8_t out[5 + CharsetDecoder::MaxCarry];
            std::size_t w = d.convert(reinterpret_cast<const uint8_t*>(text.data() + pos), n, out);
            ASSERT_LE(w, n + CharsetDecoder::MaxCarry);
            got.append(reinterpret_cast<const char*>(out), w);
            pos += n;
        }
        uint8_t tail[CharsetDecoder::MaxCarry];
        got.append(reinterpret_cast<const char*>(tail), d.finish(tail));
        EXPECT_EQ(d.pending(), 0u);
        ASSERT_EQ(got, whole) << "round " << round;
    }
    // A sequence held back across runs.
    CharsetDecoder d(Charset::Utf8);
    uint8_t out[8];
    const uint8_t first[] = {'a', 0xE2, 0x82};
    EXPECT_EQ(d.convert(first, 3, out), 1u);
    EXPECT_EQ(d.pending(), 2u);
    const uint8_t second[] = {0xAC};
    ASSERT_EQ(d.convert(second, 1, out), 1u);
    EXPECT_EQ(out[0], M);
    // Changing the charset forgets what was held back.
    EXPECT_EQ(d.convert(first, 3, out), 1u);
    d.setCharset(Charset::Latin1);
    EXPECT_EQ(d.pending(), 0u);
    EXPECT_EQ(d.finish(out), 0u);
}

TEST(Charset, SearchExpressionEncodedInTheCharset) {
    struct Case {
        Charset charset;
        std::string cp437;
        std::string bytes;
        bool complete;
    };
    const Case cases[] = {
        {Charset::Cp437,
         "Gr\x81\xE1"
         "e \xB0",
         "Gr\x81\xE1"
         "e \xB0",
         true},
        {Charset::Latin1,
         "Gr\x81\xE1"
         "e",
         "Gr\xFC\xDF"
         "e",
         true},
        {Charset::Utf8,
         "Gr\x81\xE1"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         true},
        {Charset::Utf8, "\xB0\x01", "\xE2\x96\x91\x01", true},
        {Charset::Latin1,
         "a\xB0"
         "b",
         "ab", false},  // box drawing is not Latin-1
        {Charset::Latin1, "\xFF", "\xA0", true},
    };
    for (const Case& c : cases) {
        Str255 out;
        EXPECT_EQ(encodeInCharset(c.charset, c.cp437, out), c.complete)
            << charsetName(c.charset) << " " << c.cp437;
        EXPECT_EQ(out.str(), c.bytes) << charsetName(c.charset) << " " << c.cp437;
    }
    // 100 box characters are 300 bytes of UTF-8: too long to search for.
    Str255 out;
    EXPECT_FALSE(encodeInCharset(Charset::Utf8, std::string(100, '\xB0'), out));
    EXPECT_LE(out.size(), Str255::capacity);
    // Every character found again in what it encodes to.
    for (int b = 0x20; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        for (Charset cs : {Charset::Latin1, Charset::Utf8}) {
            if (!encodeInCharset(cs, one, out)) continue;
            EXPECT_EQ(cells(cs, out.str()), one) << charsetName(cs) << " " << b;
        }
    }
}

TEST(Charset, NamesOfTheCommandLine) {
    Charset cs = Charset::Cp437;
    EXPECT_TRUE(charsetFromName("utf8", cs));
    EXPECT_EQ(cs, Charset::Utf8);
    EXPECT_TRUE(charsetFromName("LATIN1", cs));
    EXPECT_EQ(cs, Charset::Latin1);
    EXPECT_TRUE(charsetFromName("cp437", cs));
    EXPECT_EQ(cs, Charset::Cp437);
    for (const char* bad : {"", "utf-8", "latin", "cp4370", "ascii"})
        EXPECT_FALSE(charsetFromName(bad, cs)) << bad;
    EXPECT_EQ(charsetName(Charset::Latin1), "latin1");
}

}  // namespace
