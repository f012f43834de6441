#include "platform/file_faults.h"

#include <cstring>

#include "util/helpers.h"
#include "util/str255.h"

namespace {

uint64_t hashOf(std::string_view name) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : name) {
        h ^= static_cast<uint8_t>(c);
        h *= 1099511628211ull;
    }
    return h == 0 ? 1 : h;
}

// True when the name was named before; otherwise it is entered (when the
// table has room) and false.
bool seenBefore(FileFaults& faults, uint64_t h) {
    std::size_t i = h & (FileFaults::TableSlots - 1);
    for (; faults.names[i] != 0; i = (i + 1) & (FileFaults::TableSlots - 1))
        if (faults.names[i] == h) return true;
    faults.names[i] = h;
    ++faults.named;
    return false;
}

}  // namespace

void writeSystemLine(Console& con, uint8_t attribute, std::string_view text, std::string_view received,
                     std::string_view more) {
    const uint8_t before = con.attribute();
    if (con.column() != 1) con.endLine();
    con.setAttribute(attribute);
    con.write(text);
    con.writeReceived(received);
    con.write(more);
    con.endLine();
    con.setAttribute(before);
}

void reportWriteError(FileFaults& faults, Console& con, uint8_t attribute, std::string_view name, int error) {
    ++faults.count;
    if (faults.onlyCounting) return;
    const uint64_t h = hashOf(name);
    if (faults.named >= FileFaults::MostNamed) {
        std::size_t i = h & (FileFaults::TableSlots - 1);
        for (; faults.names[i] != 0; i = (i + 1) & (FileFaults::TableSlots - 1))
            if (faults.names[i] == h) return;
        faults.onlyCounting = true;
        writeSystemLine(con, attribute, "Weitere Schreibfehler werden nur noch gez\x84hlt");
        return;
    }
    if (seenBefore(faults, h)) return;
    Str255 reason(": ");
    appendText(reason, std::strerror(error));
    writeSystemLine(con, attribute, "Fehler beim Schreiben von ", name, reason.view());
}
