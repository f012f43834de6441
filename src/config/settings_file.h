// The settings file: lines of key "=" value, read at start, written whole at
// exit with CR LF line ends.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "util/local_time.h"
#include "util/str255.h"

class DataDir;
class TextScreen;

enum class SettingKind : uint8_t { Boolean, Byte, Text };

struct SettingsKeyRow {
    Text<40> name;
    SettingKind kind;
    // Where the row's value lives in a Settings record (exactly one is set).
    bool Settings::*boolean;
    uint8_t Settings::*byte;
    Str255 Settings::*text;
};

constexpr int SettingsKeyCount = 46;
extern const SettingsKeyRow SettingsKeyTable[SettingsKeyCount];

// Fills settings from the named file; keys not present keep their values.
// A file that cannot be opened changes nothing and says nothing. True when
// the file was read.
bool loadSettings(Settings& settings, const DataDir& dir, std::string_view fileName,
                  const SettingsKeyRow* table = SettingsKeyTable, int rows = SettingsKeyCount);

// Writes the whole file, in the place of the old one at once (see
// replaceWhole: the old file stays when the new one cannot be written). When
// it cannot be written, "Kann <name> nicht schreiben" goes on its own
// console line and false is returned.
bool saveSettings(const Settings& settings, const DataDir& dir, std::string_view fileName,
                  std::string_view comment, const LocalTime& now, TextScreen& console,
                  const SettingsKeyRow* table = SettingsKeyTable, int rows = SettingsKeyCount);
