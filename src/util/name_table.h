// Code-to-text tables as data: a constant array of {code, text} and one
// look-up, in place of a switch per table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct NameEntry {
    int32_t code;
    std::string_view text;
};

// The text of the first entry with this code, or `fallback`.
constexpr std::string_view nameOf(std::span<const NameEntry> table, int32_t code,
                                  std::string_view fallback = {}) {
    for (const NameEntry& e : table)
        if (e.code == code) return e.text;
    return fallback;
}
