// A fresh program state on a fake platform: a fixed clock, a scripted
// keyboard, a recording speaker, a 25-row screen and a temporary data
// directory that is removed afterwards.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "util/byte_reader.h"

// Test bytes as the reader every decoder takes.
inline ByteReader viewOf(std::string_view s) {
    return ByteReader(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
inline ByteReader viewOf(const std::vector<uint8_t>& b) { return ByteReader(b.data(), b.size()); }

class FixedClock : public Clock {
public:
    LocalTime time{1996, 12, 21, 9, 5, 7, 0};
    int64_t ms = 0;
    LocalTime now() const override { return time; }
    int64_t monotonicMs() const override { return ms; }
};

class ScriptedKeyboard : public Keyboard {
public:
    std::deque<uint8_t> keys;
    bool isPresent = true;
    bool present() const override { return isPresent; }
    bool keyPressed() override { return !keys.empty(); }
    uint8_t readKey() override {
        if (keys.empty()) return 0;
        uint8_t k = keys.front();
        keys.pop_front();
        return k;
    }
    void press(uint8_t k) { keys.push_back(k); }
    void pressExtended(uint8_t scan) {
        keys.push_back(0);
        keys.push_back(scan);
    }
    void type(const std::string& s) {
        for (char c : s) keys.push_back(static_cast<uint8_t>(c));
    }
};

// Records tones, silences and delays as text: "T840", "S", "D50".
class RecordingSpeaker : public Speaker {
public:
    std::vector<std::string> events;
    void tone(uint16_t hz) override { events.push_back("T" + std::to_string(hz)); }
    void silence() override { events.push_back("S"); }
    void delay(uint16_t ms) override { events.push_back("D" + std::to_string(ms)); }
};

// A directory under $TMPDIR (/tmp when unset) made for one test and removed
// with it. The fuzz targets run with a RAM file system there, where the
// flushes of the mail store cost nothing.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Whole contents of a file below the directory ("" when absent).
    std::string read(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

struct TestProgram {
    explicit TestProgram(int rows = 25);
    TempDir temp;
    DataDir dir;
    FixedClock clock;
    ScriptedKeyboard keyboard;
    RecordingSpeaker speaker;
    TextScreen screen;
    ProgramState st;

    // Traffic-window rows as text, trailing blanks removed.
    std::vector<std::string> trafficLines() const;
    std::string trafficRow(int row) const;
};

// The traffic window's rows, trailing blanks removed, up to the last one written.
std::vector<std::string> writtenTrafficRows(const TextScreen& screen);

// Collects the lines written to the traffic window (like --plain, in CP437).
class LineCollector : public LineSink {
public:
    std::vector<std::string> lines;
    std::string pending;
    std::vector<uint8_t> pendingAttrs;
    std::vector<std::vector<uint8_t>> attrs;  // one attribute per byte of each line
    void put(std::string_view bytes, uint8_t attr) override {
        pending.append(bytes);
        pendingAttrs.insert(pendingAttrs.end(), bytes.size(), attr);
    }
    void endLine() override {
        lines.push_back(pending);
        attrs.push_back(pendingAttrs);
        pending.clear();
        pendingAttrs.clear();
    }
};
