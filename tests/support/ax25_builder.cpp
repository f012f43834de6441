#include "support/ax25_builder.h"

#include <fstream>
#include <iterator>

namespace ax25 {

Address address(std::string_view text) {
    Address a;
    if (!text.empty() && text.back() == '*') {
        a.cBit = true;
        text.remove_suffix(1);
    }
    std::size_t dash = text.find('-');
    a.call = std::string(text.substr(0, dash));
    if (dash != std::string_view::npos) {
        int v = 0;
        for (char c : text.substr(dash + 1)) v = v * 10 + (c - '0');
        a.ssid = v;
    }
    return a;
}

Bytes encodeAddress(const Address& a, bool last) {
    Bytes out;
    for (std::size_t i = 0; i < 6; ++i) {
        uint8_t c = i < a.call.size() ? static_cast<uint8_t>(a.call[i]) : ' ';
        out.push_back(static_cast<uint8_t>(c << 1));
    }
    uint8_t ssid = static_cast<uint8_t>(((a.ssid & 0x0F) << 1) | (a.reserved & 0x60));
    if (a.cBit) ssid |= 0x80;
    if (last) ssid |= 0x01;
    out.push_back(ssid);
    return out;
}

Bytes frameBytes(const Frame& f) {
    Bytes out = encodeAddress(f.destination, false);
    append(out, encodeAddress(f.source, f.digipeaters.empty()));
    for (std::size_t i = 0; i < f.digipeaters.size(); ++i)
        append(out, encodeAddress(f.digipeaters[i], i + 1 == f.digipeaters.size()));
    out.push_back(f.control);
    if (f.control2) out.push_back(*f.control2);
    if (f.pid) out.push_back(*f.pid);
    append(out, f.info);
    return out;
}

uint16_t crc16Arc(const uint8_t* data, std::size_t n) {
    uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

Bytes kissPayload(const Bytes& ax25Frame, bool smack, uint8_t command) {
    Bytes out;
    out.push_back(smack ? static_cast<uint8_t>(command | 0x80) : command);
    append(out, ax25Frame);
    if (smack) {
        uint16_t crc = crc16Arc(out.data(), out.size());
        out.push_back(static_cast<uint8_t>(crc & 0xFF));
        out.push_back(static_cast<uint8_t>(crc >> 8));
    }
    return out;
}

Bytes unescapeHex(std::string_view s) {
    Bytes out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 3, "<0x") == 0 && i + 5 < s.size() && s[i + 5] == '>') {
            out.push_back(static_cast<uint8_t>(std::stoi(std::string(s.substr(i + 3, 2)), nullptr, 16)));
            i += 5;
        } else {
            out.push_back(static_cast<uint8_t>(s[i]));
        }
    }
    return out;
}

Bytes kissEscape(const Bytes& payload) {
    Bytes out;
    out.reserve(payload.size() + 8);
    for (uint8_t b : payload) {
        if (b == 0xC0) {
            out.push_back(0xDB);
            out.push_back(0xDC);
        } else if (b == 0xDB) {
            out.push_back(0xDB);
            out.push_back(0xDD);
        } else {
            out.push_back(b);
        }
    }
    return out;
}

Bytes kissFrame(const Bytes& payload) {
    Bytes out{0xC0};
    append(out, kissEscape(payload));
    out.push_back(0xC0);
    return out;
}

std::vector<Bytes> kissPayloads(const Bytes& stream) {
    std::vector<Bytes> payloads;
    Bytes cur;
    bool escape = false;
    for (uint8_t b : stream) {
        if (b == 0xC0) {
            if (cur.size() > 1) payloads.push_back(cur);
            cur.clear();
            escape = false;
        } else if (b == 0xDB) {
            escape = true;
        } else if (escape) {
            if (b == 0xDC) cur.push_back(0xC0);
            if (b == 0xDD) cur.push_back(0xDB);
            escape = false;
        } else {
            cur.push_back(b);
        }
    }
    return payloads;
}

std::vector<Bytes> kissPayloadsOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return kissPayloads(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

uint8_t ctlI(int nr, int ns, bool poll) {
    return static_cast<uint8_t>(((nr & 7) << 5) | (poll ? 0x10 : 0) | ((ns & 7) << 1));
}
uint8_t ctlRR(int nr, bool pf) { return static_cast<uint8_t>(((nr & 7) << 5) | (pf ? 0x10 : 0) | 0x01); }
uint8_t ctlRNR(int nr, bool pf) { return static_cast<uint8_t>(((nr & 7) << 5) | (pf ? 0x10 : 0) | 0x05); }
uint8_t ctlREJ(int nr, bool pf) { return static_cast<uint8_t>(((nr & 7) << 5) | (pf ? 0x10 : 0) | 0x09); }
uint8_t ctlSABM(bool poll) { return poll ? 0x3F : 0x2F; }
uint8_t ctlUA(bool finalBit) { return finalBit ? 0x73 : 0x63; }
uint8_t ctlDISC(bool poll) { return poll ? 0x53 : 0x43; }
uint8_t ctlDM(bool finalBit) { return finalBit ? 0x1F : 0x0F; }
uint8_t ctlUI(bool poll) { return poll ? 0x13 : 0x03; }
uint8_t ctlFRMR(bool finalBit) { return finalBit ? 0x97 : 0x87; }
uint8_t ctlSABME(bool poll) { return poll ? 0x7F : 0x6F; }
uint8_t ctlXID(bool pf) { return pf ? 0xBF : 0xAF; }
uint8_t ctlTEST(bool pf) { return pf ? 0xF3 : 0xE3; }
uint8_t ctlSREJ(int nr, bool pf) { return static_cast<uint8_t>(((nr & 7) << 5) | (pf ? 0x10 : 0) | 0x0D); }

namespace {
ExtendedControl supervisory128(uint8_t kind, int nr, bool pf) {
    return {kind, static_cast<uint8_t>(((nr & 0x7F) << 1) | (pf ? 1 : 0))};
}
}  // namespace

ExtendedControl ctlI128(int nr, int ns, bool poll) {
    return {static_cast<uint8_t>((ns & 0x7F) << 1),
            static_cast<uint8_t>(((nr & 0x7F) << 1) | (poll ? 1 : 0))};
}
ExtendedControl ctlRR128(int nr, bool pf) { return supervisory128(0x01, nr, pf); }
ExtendedControl ctlRNR128(int nr, bool pf) { return supervisory128(0x05, nr, pf); }
ExtendedControl ctlREJ128(int nr, bool pf) { return supervisory128(0x09, nr, pf); }
ExtendedControl ctlSREJ128(int nr, bool pf) { return supervisory128(0x0D, nr, pf); }

namespace {
Frame makeFrame(std::string_view from, std::string_view to, uint8_t control,
                const std::vector<std::string>& via, bool isCommand) {
    Frame f;
    f.destination = address(to);
    f.source = address(from);
    f.destination.cBit = isCommand;
    f.source.cBit = !isCommand;
    for (const auto& v : via) f.digipeaters.push_back(address(v));
    f.control = control;
    return f;
}
}  // namespace

Frame command(std::string_view from, std::string_view to, uint8_t control, std::vector<std::string> via) {
    return makeFrame(from, to, control, via, true);
}

Frame response(std::string_view from, std::string_view to, uint8_t control, std::vector<std::string> via) {
    return makeFrame(from, to, control, via, false);
}

Frame command(std::string_view from, std::string_view to, ExtendedControl control,
              std::vector<std::string> via) {
    Frame f = makeFrame(from, to, control.first, via, true);
    f.control2 = control.second;
    return f;
}

Frame response(std::string_view from, std::string_view to, ExtendedControl control,
               std::vector<std::string> via) {
    Frame f = makeFrame(from, to, control.first, via, false);
    f.control2 = control.second;
    return f;
}

Frame iFrame128(std::string_view from, std::string_view to, int nr, int ns, uint8_t pid,
                std::string_view text, bool poll) {
    Frame f = command(from, to, ctlI128(nr, ns, poll));
    f.pid = pid;
    f.info = toBytes(text);
    return f;
}

Frame ui(std::string_view from, std::string_view to, uint8_t pid, const Bytes& info,
         std::vector<std::string> via) {
    Frame f = makeFrame(from, to, ctlUI(), via, true);
    f.pid = pid;
    f.info = info;
    return f;
}

Frame ui(std::string_view from, std::string_view to, uint8_t pid, std::string_view text,
         std::vector<std::string> via) {
    return ui(from, to, pid, toBytes(text), std::move(via));
}

Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes prefix(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n < b.size() ? n : b.size()));
}
void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
void append(Bytes& to, std::string_view more) { to.insert(to.end(), more.begin(), more.end()); }
void appendBe16(Bytes& to, uint16_t v) {
    to.push_back(static_cast<uint8_t>(v >> 8));
    to.push_back(static_cast<uint8_t>(v));
}
void appendBe32(Bytes& to, uint32_t v) {
    appendBe16(to, static_cast<uint16_t>(v >> 16));
    appendBe16(to, static_cast<uint16_t>(v));
}
void appendLe16(Bytes& to, uint16_t v) {
    to.push_back(static_cast<uint8_t>(v));
    to.push_back(static_cast<uint8_t>(v >> 8));
}
void appendLe32(Bytes& to, uint32_t v) {
    appendLe16(to, static_cast<uint16_t>(v));
    appendLe16(to, static_cast<uint16_t>(v >> 16));
}

}  // namespace ax25
