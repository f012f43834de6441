#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string written(void (*write)(JsonWriter&)) {
    char out[512];
    JsonWriter w(out, sizeof out);
    write(w);
    EXPECT_FALSE(w.overflowed());
    return std::string(out, w.size());
}

std::string stringValue(const std::string& text) {
    char out[512];
    JsonWriter w(out, sizeof out);
    w.value(std::string_view(text));
    return std::string(out, w.size());
}

// Whatever bytes a text holds, the string is valid JSON in UTF-8 and reads
// back as the text, with every byte that belongs to no UTF-8 character
// taken for U+FFFD.
TEST(JsonWriter, StringsEscapeWhatJsonAsksAndReplaceWhatIsNoUtf8) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x00\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\x7F\""},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x93\xA1",
         "\"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x93\xA1\""},
        {"\xE4x", "\"\xEF\xBF\xBDx\""},                                                // Latin-1 ä
        {"\xC3", "\"\xEF\xBF\xBD\""},                                                  // cut at the end
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // overlong '/'
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // a surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        const std::string json = stringValue(c.text);
        EXPECT_EQ(json, c.json) << c.text;
        EXPECT_TRUE(nlohmann::json::accept(json)) << json;
    }
}

TEST(JsonWriter, CommasKeysNumbersAndNesting) {
    EXPECT_EQ(written([](JsonWriter& w) {
                  w.beginObject();
                  w.member("v", 1);
                  w.member("n", -32768);
                  w.member("big", uint64_t{4'000'000'000});
                  w.member("t", true);
                  w.member("x", nullptr);
                  w.key("a");
                  w.beginArray();
                  w.beginObject();
                  w.endObject();
                  w.beginArray();
                  w.endArray();
                  w.value(0.1);
                  w.value(1013.2);
                  w.value(49.05833333333333);
                  w.value(-2.5e-7);
                  w.value(5.0);
                  w.endArray();
                  w.member("s", "omni");
                  w.endObject();
              }),
              "{\"v\":1,\"n\":-32768,\"big\":4000000000,\"t\":true,\"x\":null,"
              "\"a\":[{},[],0.1,1013.2,49.05833333333333,-2.5e-07,5],\"s\":\"omni\"}");
    // No finite number: null, which JSON has in their place.
    EXPECT_EQ(written([](JsonWriter& w) {
                  w.beginArray();
                  w.value(std::numeric_limits<double>::quiet_NaN());
                  w.value(std::numeric_limits<double>::infinity());
                  w.value(-std::numeric_limits<double>::infinity());
                  w.endArray();
              }),
              "[null,null,null]");
}

TEST(JsonWriter, ATextThatDoesNotFitStopsAtTheBufferAndSaysSo) {
    char out[16];
    std::memset(out, '#', sizeof out);
    JsonWriter w(out, 10);
    w.beginObject();
    w.member("info", "0123456789");
    w.endObject();
    EXPECT_TRUE(w.overflowed());
    EXPECT_LE(w.size(), 10u);
    EXPECT_EQ(std::string(out + 10, 6), "######") << "nothing is written past the room given";

    // Base64 too: its characters go in only when all of them fit.
    const uint8_t bytes[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    for (std::size_t room = 0; room <= 10; ++room) {
        std::memset(out, '#', sizeof out);
        JsonWriter b(out, room);
        b.base64(bytes, sizeof bytes);
        EXPECT_EQ(b.overflowed(), room < 10) << room;
        EXPECT_EQ(std::string(out + room, sizeof out - room), std::string(sizeof out - room, '#')) << room;
        if (!b.overflowed()) {
            EXPECT_EQ(std::string(out, b.size()), "\"Zm9vYmFy\"");
        }
    }
}

}  // namespace
