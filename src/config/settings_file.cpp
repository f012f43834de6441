#include "config/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/text_screen.h"
#include "util/helpers.h"

namespace {

SettingsKeyRow flag(const char* name, bool Settings::*field) {
    return SettingsKeyRow{name, SettingKind::Boolean, field, nullptr, nullptr};
}
SettingsKeyRow byte(const char* name, uint8_t Settings::*field) {
    return SettingsKeyRow{name, SettingKind::Byte, nullptr, field, nullptr};
}
SettingsKeyRow text(const char* name, Str255 Settings::*field) {
    return SettingsKeyRow{name, SettingKind::Text, nullptr, nullptr, field};
}

}  // namespace

const SettingsKeyRow SettingsKeyTable[SettingsKeyCount] = {
    flag("AxBody", &Settings::AxBody),
    flag("Binaer", &Settings::Binaer),
    flag("Spy", &Settings::Spy),
    flag("BCRx", &Settings::BCRx),
    flag("MailSpy", &Settings::MailSpy),
    flag("ShowAX", &Settings::ShowAX),
    flag("ShowFremdPID", &Settings::ShowFremdPID),
    flag("COMP", &Settings::COMP),
    flag("ShowBC", &Settings::ShowBC),
    flag("ShowIP", &Settings::ShowIP),
    flag("ShowBCBody", &Settings::ShowBCBody),
    flag("ShowTCPIPHeader", &Settings::ShowTCPIPHeader),
    flag("OnlyDataFrames", &Settings::OnlyDataFrames),
    flag("Beep", &Settings::Beep),
    flag("SystemMeldungen", &Settings::SystemMeldungen),
    byte("SuchData", &Settings::SuchData),
    text("SuchDataString", &Settings::SuchDataString),
    byte("SuchHeader", &Settings::SuchHeader),
    text("SuchHeaderString", &Settings::SuchHeaderString),
    flag("IdxHTML", &Settings::IdxHTML),
    flag("MailHTML", &Settings::MailHTML),
    flag("MailNNTP", &Settings::MailNNTP),
    byte("Farbe_DOS", &Settings::Farbe_DOS),
    byte("Farbe_Systemmeldung", &Settings::Farbe_Systemmeldung),
    byte("Farbe_Vesk_Default", &Settings::Farbe_Vesk_Default),
    byte("Farbe_Fehler", &Settings::Farbe_Fehler),
    byte("Farbe_Pausiere", &Settings::Farbe_Pausiere),
    byte("Farbe_Status_Hintergrund", &Settings::Farbe_Status_Hintergrund),
    byte("Farbe_Status_Default", &Settings::Farbe_Status_Default),
    byte("Farbe_Status_Seite1", &Settings::Farbe_Status_Seite1),
    byte("Farbe_Status_Seite2", &Settings::Farbe_Status_Seite2),
    byte("Farbe_Eingabe_Feld", &Settings::Farbe_Eingabe_Feld),
    byte("Farbe_Header_Zusatz", &Settings::Farbe_Header_Zusatz),
    byte("Farbe_Header_AX25_Info", &Settings::Farbe_Header_AX25_Info),
    byte("Farbe_Header_AX25_Ctrl", &Settings::Farbe_Header_AX25_Ctrl),
    byte("Farbe_Header_AXSegm", &Settings::Farbe_Header_AXSegm),
    byte("Farbe_Header_IP", &Settings::Farbe_Header_IP),
    byte("Farbe_Header_NetROM", &Settings::Farbe_Header_NetROM),
    byte("Farbe_Header_BC", &Settings::Farbe_Header_BC),
    byte("Farbe_Header_ARP", &Settings::Farbe_Header_ARP),
    byte("Farbe_Header_Misc", &Settings::Farbe_Header_Misc),
    byte("Farbe_Dump_Hex", &Settings::Farbe_Dump_Hex),
    byte("Farbe_Text_Ctrlchar", &Settings::Farbe_Text_Ctrlchar),
    byte("Farbe_Other_textdata", &Settings::Farbe_Other_textdata),
    // Rows added later go at the end: a file written before them still reads.
    text("MailDomain", &Settings::MailDomain),
    byte("Farbe_APRS", &Settings::Farbe_APRS),
};

namespace {

constexpr std::size_t MaxLine = 255;

// One line of the file as read: cut at 255 characters, the comment removed
// and control characters turned into blanks, then trimmed on both sides.
Str255 cleanLine(const Str255& raw) {
    Str255 line;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == ';') break;
        line.push(static_cast<uint8_t>(c) < 0x20 ? ' ' : c);
    }
    trimRight(line);
    trimLeft(line);
    return line;
}

void applyLine(Settings& settings, const Str255& raw, const SettingsKeyRow* table, int rows) {
    Str255 line = cleanLine(raw);
    std::size_t eq = line.view().find('=');
    if (eq == std::string_view::npos) return;
    Str255 key = upperGerman(trimmed(line.view().substr(0, eq)).view());
    if (key.empty()) return;
    Str255 value(line.view().substr(eq + 1));
    trimLeft(value);

    for (int r = 0; r < rows; ++r) {
        const SettingsKeyRow& row = table[r];
        if (upperGerman(row.name.view()) != key) continue;
        switch (row.kind) {
            case SettingKind::Text:
                if (row.text) settings.*row.text = value;
                break;
            case SettingKind::Boolean:
                if (row.boolean)
                    settings.*row.boolean = upperGerman(trimmed(value.view()).view()).view() == "TRUE";
                break;
            case SettingKind::Byte:
                if (row.byte)
                    settings.*row.byte = static_cast<uint8_t>(
                        textToLong(upperGerman(trimmed(value.view()).view()).view()) & 0xFF);
                break;
        }
        return;
    }
}

void appendValue(std::string& out, const Settings& settings, const SettingsKeyRow& row) {
    switch (row.kind) {
        case SettingKind::Text:
            if (row.text) out.append((settings.*row.text).view());
            break;
        case SettingKind::Boolean:
            if (row.boolean) out.append(settings.*row.boolean ? "true" : "false");
            break;
        case SettingKind::Byte:
            if (row.byte) out.append(wordToText(settings.*row.byte).view());
            break;
    }
}

}  // namespace

bool loadSettings(Settings& settings, const DataDir& dir, std::string_view fileName,
                  const SettingsKeyRow* table, int rows) {
    int fd = dir.open(fileName, O_RDONLY);
    if (fd < 0) return false;

    Str255 line;
    bool skipping = false;  // the line grew past 255 characters: drop the rest
    bool afterCr = false;   // an LF straight after a CR ends no further line
    bool pending = false;   // characters read since the last line end
    char block[4096];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = block[i];
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n') {
                applyLine(settings, line, table, rows);
                line.clear();
                skipping = false;
                pending = false;
                continue;
            }
            pending = true;
            if (skipping) continue;
            if (line.size() < MaxLine)
                line.push(c);
            else
                skipping = true;
        }
    }
    if (pending) applyLine(settings, line, table, rows);
    ::close(fd);
    return true;
}

bool saveSettings(const Settings& settings, const DataDir& dir, std::string_view fileName,
                  std::string_view comment, const LocalTime& now, TextScreen& console,
                  const SettingsKeyRow* table, int rows) {
    Str255 head(";-) ");
    head.append(fileName);
    head.append(" - Automatisch erzeugt am ");
    head.append(dateText(now).view());
    head.append(" ");
    head.append(clockText(now, 0).view());
    Str255 note(";   ");
    note.append(comment);

    std::string out;
    out.reserve(4096);
    out.append(head.view()).append("\r\n");
    out.append(note.view()).append("\r\n");
    for (int r = 0; r < rows; ++r) {
        out.append(table[r].name.view()).push_back('=');
        appendValue(out, settings, table[r]);
        out.append("\r\n");
    }

    // The file is replaced whole: written as "Vesk.Ini.$WT", flushed and
    // renamed over the old one, so that a crash, a power loss or a full disk
    // leaves the old settings or the new ones, never a part. A failure is
    // reported, never taken for success.
    Str255 temp(fileName);
    temp.append(".$WT");
    const bool ok = replaceWhole(dir, fileName, temp.view(), out.data(), out.size()) == 0;
    if (!ok) {
        console.endLine();
        Str255 message("Kann ");
        message.append(fileName);
        message.append(" nicht schreiben");
        console.write(message.view());
        console.endLine();
    }
    return ok;
}
