// Write errors of the files the program keeps: spy files and the spy
// index, bulletin captures, mail files and their indexes, the bulletin-ID
// log, the broadcast data and state files. Every error is counted; the first
// of each file in a run is named on a line of its own in the error colour,
//
//   Fehler beim Schreiben von SPY/12345.TXT: No space left on device
//
// and the later ones of that file are only counted, so that a full disk does
// not flood the screen. The files named are remembered by a hash of their
// names in a fixed table; once it is full, one line says that the errors of
// further files are only counted.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/text_screen.h"

struct FileFaults {
    static constexpr std::size_t TableSlots = 1024;
    static constexpr uint32_t MostNamed = 768;  // three quarters of the table

    uint64_t count = 0;  // write errors met in this run
    uint32_t named = 0;  // files named on the console
    bool onlyCounting = false;
    std::array<uint64_t, TableSlots> names{};  // hashes of the files named; 0 = free
};

// Counts a write error of the file `name` (errno `error`) and names it when
// it is the file's first in this run.
void reportWriteError(FileFaults& faults, Console& con, uint8_t attribute, std::string_view name, int error);

// A line of the program's own, apart from whatever line is open: the open
// line is ended first, the text written in `attribute`, and the attribute
// that was current is current again afterwards. `received` (a file name,
// say) is drawn byte by byte as received text.
void writeSystemLine(Console& con, uint8_t attribute, std::string_view text, std::string_view received = {},
                     std::string_view more = {});
