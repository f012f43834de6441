// A host link in memory: hands out scripted blocks, records what is sent
// and how the line was set, and can go down and come back between blocks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/host_link.h"
#include "link/uart.h"

class FakeLink : public HostLink {
public:
    struct Step {
        std::vector<uint8_t> bytes;
        bool reconnectBefore = false;  // the link goes down and comes back first
    };

    FakeLink() : HostLink("fake") { cameUp(); }

    std::deque<Step> steps;
    std::vector<uint8_t> written;
    std::vector<std::string> lineSettings;  // "divisor/lineControl"
    std::vector<uint8_t> modemControls;
    bool isSerial = true;
    bool endsWhenDrained = false;
    bool isUp = true;
    int emptyReads = 0;  // reads after everything was handed out
    // The receive loop has taken every byte and asked for more.
    bool drained() const { return steps.empty() && emptyReads > 0; }

    void add(std::vector<uint8_t> bytes, bool reconnectBefore = false) {
        steps.push_back(Step{std::move(bytes), reconnectBefore});
    }
    void say(const std::string& text) { message(text); }

    int pollFd() const override { return -1; }
    int wakeAfterMs() const override { return steps.empty() ? -1 : 0; }
    std::size_t read(uint8_t* buf, std::size_t n) override {
        if (steps.empty()) {
            ++emptyReads;
            return 0;
        }
        Step& s = steps.front();
        if (s.reconnectBefore) {
            s.reconnectBefore = false;
            message("fake: weg und wieder da");
            cameUp();
            return 0;
        }
        std::size_t k = s.bytes.size() < n ? s.bytes.size() : n;
        for (std::size_t i = 0; i < k; ++i) buf[i] = s.bytes[i];
        s.bytes.erase(s.bytes.begin(), s.bytes.begin() + static_cast<long>(k));
        if (s.bytes.empty()) steps.pop_front();
        return k;
    }
    bool write(const uint8_t* b, std::size_t n) override {
        if (!isUp) return false;
        written.insert(written.end(), b, b + n);
        return true;
    }
    bool up() const override { return isUp; }
    bool ended() const override { return endsWhenDrained && steps.empty(); }
    bool serial() const override { return isSerial; }
    void setLine(uint16_t divisor, uint8_t lineControl) override {
        lineSettings.push_back(std::to_string(divisor) + "/" + std::to_string(lineControl));
    }
    void setModemControl(uint8_t v) override { modemControls.push_back(v); }
};

// Records register accesses as "W3=80", "R5".
class RegisterLog : public UartObserver {
public:
    std::vector<std::string> entries;
    void registerWritten(uint8_t offset, uint8_t value) override {
        char buf[16];
        std::snprintf(buf, sizeof buf, "W%u=%02X", offset, value);
        entries.emplace_back(buf);
    }
    void registerRead(uint8_t offset, uint8_t) override { entries.push_back("R" + std::to_string(offset)); }
};

inline const std::vector<uint8_t> TncSetupBytes = {0x18, 0x18, 0x1B, 0x40, 0x4B, 0x31, 0x0D, 0x0D,
                                                   0x18, 0x18, 0x1B, 0x40, 0x4B, 0x31, 0x0D, 0x0D,
                                                   0xC0, 0x80, 0xC0, 0xC0, 0x80, 0xC0};
