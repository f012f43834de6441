// Texts for the web view's pages: every received or stored byte reaches a
// page only as text. Code page 437 becomes its glyphs in UTF-8 (control
// bytes included, so none of them is one), received text is read in the
// --charset first, and everything is escaped for where it goes: HTML text
// and attribute values and Prometheus label values (JSON goes through the
// shared JsonWriter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/charset.h"

// UTF-8 text escaped for HTML text and quoted attribute values.
void appendHtml(std::string& out, std::string_view utf8);
// Code page 437 bytes (the program's own texts, the screen's cells) as
// escaped HTML.
void appendHtmlCp437(std::string& out, std::string_view cp437);
// Bytes from the air, read in the charset, as UTF-8 glyphs (not escaped).
void appendReceivedUtf8(std::string& out, std::string_view bytes, Charset charset);
// The same, escaped for HTML.
void appendHtmlReceived(std::string& out, std::string_view bytes, Charset charset);

// A Prometheus label value of UTF-8 text, quotes included.
void appendLabelValue(std::string& out, std::string_view utf8);

// Local date and time of Unix microseconds: "21.12.1996 09:05:07".
void appendLocalTime(std::string& out, int64_t unixMicros);
// ISO 8601 local time with its zone: "1996-12-21T09:05:07+01:00".
void appendIsoTime(std::string& out, int64_t unixMicros);

// The CSS classes of a screen attribute: "f11 b1", " k" for blink.
void appendAttributeClasses(std::string& out, uint8_t attr);

// A decimal number.
void appendNumber(std::string& out, int64_t value);
void appendUnsigned(std::string& out, uint64_t value);
// A number with `decimals` digits after the point ("52.520000").
void appendFixed(std::string& out, double value, int decimals);
