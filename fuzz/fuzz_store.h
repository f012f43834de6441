// What the fuzz targets that store files share: a data directory made anew
// for each input inside a sentinel directory, a program state working in
// it, and what must hold of the broadcast slots, of the sentinel and of the
// files the program left (support/store_checks.h), whatever arrived.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/program_state.h"
#include "mail/bid_log.h"
#include "mail/broadcast.h"
#include "support/fake_platform.h"
#include "support/store_checks.h"
#include "util/helpers.h"

namespace fuzzstore {

namespace fs = std::filesystem;

[[noreturn]] inline void broken(const std::string& what) {
    std::fprintf(stderr, "store: %s\n", what.c_str());
    std::abort();
}

// The sentinel (a temporary directory where the tests make theirs: TMPDIR,
// which make fuzz points at a RAM file system), the folder inside it and the
// data directory's place in that folder, made once; fresh() makes the data
// directory anew.
struct Places {
    TempDir temp;
    fs::path sentinel = temp.path(), work = sentinel / "work", data = work / "data";
    Places() { fs::create_directory(work); }
    void fresh() const {
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::create_directory(data);
    }
};

// A program state on the fake platform of the tests whose data directory is
// the sentinel's; fresh() gives every input a new directory and a fresh
// mail store (the bulletin-ID log closed first).
struct StoreProgram {
    Places places;
    DataDir dir;
    FixedClock clock;
    ScriptedKeyboard keyboard;
    RecordingSpeaker speaker;
    TextScreen screen{25};
    ProgramState st{Platform{screen, keyboard, speaker, clock, dir, nullptr}};

    StoreProgram() {
        keyboard.isPresent = false;
        st.ProgramTitle = "Vesk/Dos/KISS";
        st.ProgramVersion = "9.11.96 960726";
    }
    void fresh() {
        closeBidLog(st.mail, st.mailEnv());
        releaseDataFiles(st.mail);
        places.fresh();
        if (!dir.openPath(places.data.string())) broken("cannot open the data directory");
        st.settings = Settings{};
        st.mail = MailState{};
        startBroadcastReception(st.mail, clock.now());
        speaker.events.clear();
        screen.clearWindow();
    }
};

// What the broadcast receiver promises of its slots: at most 30 ranges,
// sorted, apart, not touching, a base path of the slot's own file number,
// no file in two slots.
inline void checkSlots(const MailState& st) {
    for (int n = 1; n <= SlotCount; ++n) {
        const BroadcastSlot& s = st.slots[static_cast<std::size_t>(n - 1)];
        const std::string slot = " (slot " + std::to_string(n) + ")";
        if (s.fileNumber == 0) {
            if (s.rangeCount != 0) broken("a free slot holds ranges" + slot);
            continue;
        }
        if (s.rangeCount > MaxRanges) broken("more than 30 ranges" + slot);
        for (std::size_t i = 0; i < s.rangeCount; ++i) {
            const ReceivedRange& r = s.ranges[i];
            if (r.start < 0 || r.end < r.start) broken("a range ends before it starts" + slot);
            if (i > 0 && int64_t(r.start) <= int64_t(s.ranges[i - 1].end) + 1)
                broken("ranges out of order, overlapping or touching" + slot);
        }
        Text<80> path("BBS/");
        path += longToHex(static_cast<uint32_t>(s.fileNumber));
        if (!(s.basePath == path)) broken("a base path of another file" + slot);
        for (int m = n + 1; m <= SlotCount; ++m)
            if (st.slots[static_cast<std::size_t>(m - 1)].fileNumber == s.fileNumber)
                broken("one file in two slots" + slot);
    }
}

// Nothing in the sentinel but the folder of the data directory, and
// nothing in that folder but the data directory.
inline void checkSentinel(const Places& places) {
    for (const auto& e : fs::directory_iterator(places.sentinel))
        if (e.path() != places.work) broken("written outside the data directory: " + e.path().string());
    for (const auto& e : fs::directory_iterator(places.work))
        if (e.path() != places.data) broken("written outside the data directory: " + e.path().string());
}

// The sentinel, and what must hold of every data directory
// (support/store_checks.h), after the program (or the part of it a target
// runs) has ended.
inline void checkAll(const Places& places) {
    checkSentinel(places);
    const storecheck::Problems problems = storecheck::storeProblems(places.data);
    if (!problems.empty()) broken(problems.front());
}

}  // namespace fuzzstore
