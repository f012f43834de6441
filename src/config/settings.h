// All user-adjustable behaviour in one record. Field names are the keys of
// the settings file "Vesk.Ini"; the order of SettingsKeyTable is the order in
// which the file is written.
#pragma once

#include <cstdint>

#include "util/str255.h"

// Search modes of the header and data searches. Any other stored value is
// shown as "?" and filters nothing.
namespace SearchMode {
constexpr uint8_t Off = 0, Include = 1, Exclude = 2;
}

struct Settings {
    bool AxBody = true;
    bool Binaer = false;
    bool Spy = false;
    bool BCRx = true;
    bool MailSpy = false;
    bool ShowAX = true;
    bool ShowFremdPID = true;
    bool COMP = false;
    bool ShowBC = true;
    bool ShowIP = true;
    bool ShowBCBody = true;
    bool ShowTCPIPHeader = true;
    bool OnlyDataFrames = true;
    bool Beep = true;
    bool SystemMeldungen = true;
    uint8_t SuchData = SearchMode::Off;
    Str255 SuchDataString;
    uint8_t SuchHeader = SearchMode::Off;
    Str255 SuchHeaderString;
    bool IdxHTML = true;
    bool MailHTML = false;
    bool MailNNTP = false;
    // ColourRole: PC text attributes (low nibble foreground, bits 4-6
    // background, bit 7 blink).
    uint8_t Farbe_DOS = 0x0F;
    uint8_t Farbe_Systemmeldung = 0x3F;
    uint8_t Farbe_Vesk_Default = 0x0F;
    uint8_t Farbe_Fehler = 0x34;
    uint8_t Farbe_Pausiere = 0x3E;
    uint8_t Farbe_Status_Hintergrund = 0x78;
    uint8_t Farbe_Status_Default = 0x70;
    uint8_t Farbe_Status_Seite1 = 0x76;
    uint8_t Farbe_Status_Seite2 = 0x70;
    uint8_t Farbe_Eingabe_Feld = 0x3F;
    uint8_t Farbe_Header_Zusatz = 0x13;
    uint8_t Farbe_Header_AX25_Info = 0x1B;
    uint8_t Farbe_Header_AX25_Ctrl = 0x1B;
    uint8_t Farbe_Header_AXSegm = 0x0E;
    uint8_t Farbe_Header_IP = 0x0E;
    uint8_t Farbe_Header_NetROM = 0x0E;
    uint8_t Farbe_Header_BC = 0x0E;
    uint8_t Farbe_Header_ARP = 0x0E;
    uint8_t Farbe_Header_Misc = 0x0E;
    uint8_t Farbe_Dump_Hex = 0x02;
    uint8_t Farbe_Text_Ctrlchar = 0x02;
    uint8_t Farbe_Other_textdata = 0x0F;
    // The domain after "@" in the Message-ID lines of stored mails.
    Str255 MailDomain = "veskterm.invalid";
    // The decoded APRS lines that follow a position, message or weather text.
    uint8_t Farbe_APRS = 0x0B;
};
