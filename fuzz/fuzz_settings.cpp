// Fuzz target: the settings file read from arbitrary bytes. The input is
// Vesk.Ini as found in the data directory; it is read into the defaults
// (loadSettings), the settings are written back (saveSettings) and read
// again into the defaults: the second reading must give the same settings
// as the first, field by field, and the file written must be what the
// program writes: two comment lines and one "key=value" line per row of the
// key table, in its order, each ended by CR LF.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/settings_file.h"
#include "fuzz_program.h"

namespace {

[[noreturn]] void broken(const char* what, const char* key) {
    std::fprintf(stderr, "settings file: %s (%s)\n", what, key);
    std::abort();
}

bool sameValue(const Settings& a, const Settings& b, const SettingsKeyRow& row) {
    switch (row.kind) {
        case SettingKind::Boolean:
            return a.*row.boolean == b.*row.boolean;
        case SettingKind::Byte:
            return a.*row.byte == b.*row.byte;
        case SettingKind::Text:
            return a.*row.text == b.*row.text;
    }
    return false;
}

void writeFile(const TempDir& temp, const uint8_t* data, std::size_t size) {
    const int fd = ::open(temp.file("Vesk.Ini").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) broken("cannot write the input", "");
    ::close(fd);
}

// Line by line: ";-) Vesk.Ini - ...", ";   " + comment, then the rows.
void checkWritten(const std::string& file) {
    std::size_t at = 0;
    auto line = [&]() {
        const std::size_t end = file.find("\r\n", at);
        if (end == std::string::npos) broken("a line without CR LF", "");
        std::string l = file.substr(at, end - at);
        at = end + 2;
        return l;
    };
    if (line().rfind(";-) Vesk.Ini - Automatisch erzeugt am ", 0) != 0) broken("the first comment line", "");
    if (line() != ";   Vesk/Dos/KISS 9.11.96 960726") broken("the second comment line", "");
    for (int r = 0; r < SettingsKeyCount; ++r) {
        const std::string l = line();
        const std::string key = std::string(SettingsKeyTable[r].name.view()) + "=";
        if (l.rfind(key, 0) != 0) broken("a row out of its place", key.c_str());
        if (l.find_first_of("\r\n") != std::string::npos) broken("a line end inside a value", key.c_str());
    }
    if (at != file.size()) broken("more than the table's rows", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    TestProgram& p = fuzzProgram();
    writeFile(p.temp, data, size);

    Settings first;
    loadSettings(first, p.dir, "Vesk.Ini");
    if (!saveSettings(first, p.dir, "Vesk.Ini", "Vesk/Dos/KISS 9.11.96 960726", p.clock.now(), p.screen))
        broken("cannot save the settings", "");
    const std::string written = p.temp.read("Vesk.Ini");
    checkWritten(written);

    Settings second;
    loadSettings(second, p.dir, "Vesk.Ini");
    for (int r = 0; r < SettingsKeyCount; ++r)
        if (!sameValue(first, second, SettingsKeyTable[r]))
            broken("a setting read back otherwise", SettingsKeyTable[r].name.str().c_str());
    return 0;
}
