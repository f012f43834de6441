#include "decoders/tnc2_line.h"

#include <cstring>

#include "decoders/ax25_raw.h"

namespace {

class LineWriter {
public:
    explicit LineWriter(Tnc2Line& line) : line_(line) { line_.length = 0; }
    void put(char c) {
        if (line_.length < Tnc2Line::Capacity) line_.text[line_.length++] = c;
    }
    void put(std::string_view s) {
        const std::size_t room = Tnc2Line::Capacity - line_.length;
        const std::size_t n = s.size() < room ? s.size() : room;
        std::memcpy(line_.text + line_.length, s.data(), n);
        line_.length += n;
    }
    void hexByte(uint8_t b) {
        constexpr char Digits[] = "0123456789abcdef";
        put("<0x");
        put(Digits[b >> 4]);
        put(Digits[b & 15]);
        put('>');
    }
    void upperHex(uint8_t b) {
        constexpr char Digits[] = "0123456789ABCDEF";
        put(Digits[b >> 4]);
        put(Digits[b & 15]);
    }
    void number(std::size_t v) {
        char digits[20];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < sizeof digits);
        while (n) put(digits[--n]);
    }
    void address(const Ax25Address& a) {
        char text[9];
        put(std::string_view(text, a.text(text)));
    }

private:
    Tnc2Line& line_;
};

// SOURCE>DEST,DIGI1*,DIGI2 with the mark after the last digipeater that has
// repeated the frame.
void writePath(LineWriter& w, const Ax25Frame& f) {
    w.address(f.source);
    w.put('>');
    w.address(f.destination);
    int lastRepeated = -1;
    for (int k = 0; k < f.digipeaterCount; ++k)
        if (f.digipeaters[k].cBit) lastRepeated = k;
    for (int k = 0; k < f.digipeaterCount; ++k) {
        w.put(',');
        w.address(f.digipeaters[k]);
        if (k == lastRepeated) w.put('*');
    }
}

void writeInformation(LineWriter& w, const ByteReader& info) {
    const uint8_t* bytes = info.data();
    for (std::size_t i = 0; i < info.size();) {
        // Printable ASCII stands as it is: a run of it in one go.
        std::size_t run = i;
        while (run < info.size() && bytes[run] - 0x20u < 0x5Fu) ++run;
        if (run > i) {
            w.put(std::string_view(reinterpret_cast<const char*>(bytes + i), run - i));
            i = run;
            continue;
        }
        const uint8_t b = info.at(i);
        if (b < 0x20 || b == 0x7F) {
            w.hexByte(b);
            ++i;
        } else if (b < 0x80) {
            w.put(static_cast<char>(b));
            ++i;
        } else if (const std::size_t n = utf8SequenceAt(info, i)) {
            for (std::size_t k = 0; k < n; ++k) w.put(static_cast<char>(info.at(i + k)));
            i += n;
        } else {
            w.hexByte(b);
            ++i;
        }
    }
}

void writeBracketed(LineWriter& w, const Ax25Frame& f) {
    w.put('[');
    if (f.kind == FrameKind::KissCommand) {
        w.put("KISS Befehl ");
        w.number(f.kissCommand);
        w.put(" Port ");
        w.number(f.port);
        w.put(" Len ");
        w.number(f.length);
        w.put(']');
        return;
    }
    if (f.damage != FrameDamage::None) {
        w.put("fehlerhaft: ");
        w.put(damageText(f.damage));
        w.put(" Len ");
        w.number(f.length);
        w.put(']');
        return;
    }
    writePath(w, f);
    w.put(':');
    w.put(f.controlName());
    if (f.isInformation() || f.isSupervisory()) {
        w.put(" R");
        w.number(f.nr());
    }
    if (f.isInformation()) {
        w.put(" S");
        w.number(f.ns());
    }
    if (f.pollFinal()) w.put(f.commandResponse() == CommandResponse::Response ? " F" : " P");
    if (f.hasPid) {
        w.put(" pid ");
        w.upperHex(f.pid);
    }
    w.put(" Len ");
    w.number(f.info.size());
    w.put(']');
}

}  // namespace

void formatTnc2Line(const Ax25Frame& f, const Tnc2Options& options, Tnc2Line& line) {
    LineWriter w(line);
    if (options.showPort) {
        w.put('[');
        w.number(f.port);
        w.put("] ");
    }
    if (options.showTime) {
        char stamp[32];
        w.put(std::string_view(stamp, isoTime(options.time, options.utcOffsetMinutes, stamp)));
        w.put(' ');
    }
    if (f.whole() && f.isUi()) {
        writePath(w, f);
        w.put(':');
        writeInformation(w, f.info);
        return;
    }
    writeBracketed(w, f);
}

void formatTnc2Line(ByteReader kissFrame, const Tnc2Options& options, Tnc2Line& line) {
    Ax25Frame f;
    readAx25Frame(kissFrame, f);
    formatTnc2Line(f, options, line);
}
