#include "link/pcap_file.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/kiss.h"
#include "link/pcap_link.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"
#include "support/requirement.h"

namespace {

using ax25::Bytes;

const std::string DataDirPath = std::string(VESK_SOURCE_DIR) + "/tests/data/";
const std::string TarpnPcap = DataDirPath + "tarpn_live_kiss.pcap";
const std::string TarpnKiss = DataDirPath + "tarpn_live.kiss";

struct Record {
    Bytes bytes;
    timeval time;
};

// A capture written by libpcap itself, independent of PcapWriter.
void writeCapture(const std::string& path, int linkType, const std::vector<Record>& records) {
    pcap_t* dead = pcap_open_dead(linkType, 65535);
    pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
    ASSERT_NE(d, nullptr) << pcap_geterr(dead);
    for (const Record& r : records) {
        pcap_pkthdr h{};
        h.ts = r.time;
        h.caplen = h.len = static_cast<bpf_u_int32>(r.bytes.size());
        pcap_dump(reinterpret_cast<u_char*>(d), &h, r.bytes.data());
    }
    pcap_dump_close(d);
    pcap_close(dead);
}

struct Read {
    std::vector<Record> records;
    PcapReader::Next last = PcapReader::Next::End;
    std::string damage;
};

Read readAll(const std::string& path) {
    Read out;
    PcapReader reader;
    LinkOpenError error;
    EXPECT_TRUE(reader.open(path, error)) << error.text;
    for (;;) {
        out.last = reader.next();
        if (out.last != PcapReader::Next::Frame) break;
        ByteReader f = reader.frame();
        out.records.push_back(Record{Bytes(f.data(), f.data() + f.size()), reader.time()});
    }
    out.damage = reader.damage();
    return out;
}

std::vector<Bytes> bytesOf(const std::vector<Record>& records) {
    std::vector<Bytes> out;
    for (const Record& r : records) out.push_back(r.bytes);
    return out;
}

timeval at(long seconds, long micros) {
    timeval t{};
    t.tv_sec = seconds;
    t.tv_usec = micros;
    return t;
}

std::string fileBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Frames holding every byte value between them, FEND and FESC included.
std::vector<Bytes> everyByteFrames() {
    std::vector<Bytes> frames;
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    frames.push_back(all);
    frames.push_back(Bytes{0x80, 0xC0, 0xDB, 0xDC, 0xDD, 0xC0});  // SMACK, specials
    frames.push_back(Bytes{0x10, 0x41, 0x42});                    // KISS port 1
    frames.push_back(Bytes{0x00});
    frames.push_back(ax25::kissPayload(ax25::frameBytes(ax25::ui("DL1ABC", "QST", 0xF0, "Hallo")), true));
    return frames;
}

// --- reading -----------------------------------------------------------------

TEST(PcapReader, RealCaptureYieldsTheFramesOfItsKissStream) {
    Read r = readAll(TarpnPcap);
    EXPECT_EQ(r.last, PcapReader::Next::End);
    EXPECT_TRUE(r.damage.empty());
    ASSERT_EQ(r.records.size(), 78u);
    EXPECT_EQ(bytesOf(r.records), ax25::kissPayloadsOfFile(TarpnKiss));
    for (std::size_t i = 0; i < r.records.size(); ++i) {
        EXPECT_EQ(r.records[i].time.tv_sec, 1600000000 + static_cast<long>(i));
        EXPECT_EQ(r.records[i].time.tv_usec, 0);
    }
}

TEST(PcapReader, Ax25LinkTypeGetsTheDataCommandByteInFront) {
    TempDir t;
    const Bytes frame = ax25::frameBytes(ax25::ui("DL1ABC", "QST", 0xF0, "Test"));
    writeCapture(t.file("ax25.pcap"), LinkTypeAx25,
                 {{frame, at(1700000000, 250000)},
                  {Bytes{}, at(1700000001, 1)},
                  {Bytes{0xC0, 0xDB}, at(1700000002, 2)}});
    Read r = readAll(t.file("ax25.pcap"));
    Bytes expected{0x00};
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(bytesOf(r.records), (std::vector<Bytes>{expected, Bytes{0x00}, Bytes{0x00, 0xC0, 0xDB}}));
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[0].time.tv_sec, 1700000000);
    EXPECT_EQ(r.records[0].time.tv_usec, 250000);
    EXPECT_EQ(r.last, PcapReader::Next::End);
}

TEST(PcapReader, DamageAfterSomeFramesYieldsThoseFramesThenTheReason) {
    const std::string whole = fileBytes(TarpnPcap);
    // Records 0..2 are 2-byte KISS parameter frames: 18 bytes each after
    // the 24-byte file header.
    struct Cut {
        const char* what;
        std::size_t length;
        std::size_t frames;
        bool damaged;
    };
    const Cut cuts[] = {
        {"only the file header", 24, 0, false},
        {"inside the first record header", 24 + 7, 0, true},
        {"inside the first record's data", 24 + 17, 0, true},
        {"after two whole records", 24 + 36, 2, false},
        {"inside the third record header", 24 + 36 + 15, 2, true},
        {"one byte short of the end", whole.size() - 1, 77, true},
    };
    TempDir t;
    for (const Cut& c : cuts) {
        writeFile(t.file("cut.pcap"), whole.substr(0, c.length));
        Read r = readAll(t.file("cut.pcap"));
        EXPECT_EQ(r.records.size(), c.frames) << c.what;
        EXPECT_EQ(r.last, c.damaged ? PcapReader::Next::Damaged : PcapReader::Next::End) << c.what;
        if (c.damaged) {
            EXPECT_EQ(r.damage.rfind(t.file("cut.pcap") + ": ", 0), 0u) << c.what << ": " << r.damage;
            EXPECT_EQ(r.damage.find('\n'), std::string::npos) << c.what;
        }
    }
}

TEST(PcapReader, RefusesWhatIsNotAnAx25Capture) {
    TempDir t;
    writeFile(t.file("text.pcap"), "this is not a capture file at all\n");
    writeFile(t.file("empty.pcap"), "");
    writeFile(t.file("kiss.pcap"), fileBytes(TarpnKiss));
    writeCapture(t.file("ether.pcap"), 1, {{Bytes(60, 0xAA), at(1, 0)}});
    ::mkdir(t.file("dir.pcap").c_str(), 0755);
    struct Case {
        std::string file;
        std::string says;
    };
    const Case cases[] = {
        {"text.pcap", "not a capture file"}, {"empty.pcap", "not a capture file"},
        {"kiss.pcap", "not a capture file"}, {"ether.pcap", "link type 1 (EN10MB)"},
        {"dir.pcap", "Is a directory"},      {"missing.pcap", "No such file"},
    };
    for (const Case& c : cases) {
        PcapReader reader;
        LinkOpenError error;
        EXPECT_FALSE(reader.open(t.file(c.file), error)) << c.file;
        EXPECT_EQ(error.exitCode, 66) << c.file;
        EXPECT_EQ(error.text.rfind(t.file(c.file) + ": ", 0), 0u) << error.text;
        EXPECT_NE(error.text.find(c.says), std::string::npos) << error.text;
        EXPECT_EQ(reader.next(), PcapReader::Next::End) << c.file;
    }
}

// --- writing -----------------------------------------------------------------

TEST(PcapWriter, RoundTripKeepsEveryByteAndTime) {
    TempDir t;
    const std::vector<Bytes> frames = everyByteFrames();
    {
        PcapWriter w;
        LinkOpenError error;
        ASSERT_TRUE(w.open(t.file("rec.pcap"), error)) << error.text;
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_TRUE(
                w.record(frames[i].data(), frames[i].size(), at(1600000000 + static_cast<long>(i), 123456)));
        EXPECT_EQ(w.frames(), frames.size());
        EXPECT_TRUE(w.close());
    }
    const std::string bytes = fileBytes(t.file("rec.pcap"));
    ASSERT_GE(bytes.size(), 24u);
    // Classic pcap header of this machine's byte order, link type 202.
    EXPECT_EQ(static_cast<uint8_t>(bytes[20]) | static_cast<uint8_t>(bytes[21]) << 8, 202);
    Read r = readAll(t.file("rec.pcap"));
    EXPECT_EQ(r.last, PcapReader::Next::End);
    EXPECT_EQ(bytesOf(r.records), frames);
    for (std::size_t i = 0; i < r.records.size(); ++i) {
        EXPECT_EQ(r.records[i].time.tv_sec, 1600000000 + static_cast<long>(i));
        EXPECT_EQ(r.records[i].time.tv_usec, 123456);
    }
}

TEST(PcapWriter, AppendsToAnExistingKissCapture) {
    TempDir t;
    const std::string path = t.file("day.pcap");
    const std::vector<Bytes> frames = everyByteFrames();
    for (int run = 0; run < 2; ++run) {
        PcapWriter w;
        LinkOpenError error;
        ASSERT_TRUE(w.open(path, error)) << error.text;
        for (const Bytes& f : frames) ASSERT_TRUE(w.record(f.data(), f.size(), at(run, 0)));
    }
    // A capture someone else recorded is taken up too (libpcap wrote it).
    writeFile(t.file("theirs.pcap"), fileBytes(TarpnPcap));
    {
        PcapWriter w;
        LinkOpenError error;
        ASSERT_TRUE(w.open(t.file("theirs.pcap"), error)) << error.text;
        ASSERT_TRUE(w.record(frames[0].data(), frames[0].size(), at(5, 0)));
    }
    // An empty file holds nothing to lose: it becomes a new capture.
    writeFile(t.file("empty.pcap"), "");
    {
        PcapWriter w;
        LinkOpenError error;
        ASSERT_TRUE(w.open(t.file("empty.pcap"), error)) << error.text;
        ASSERT_TRUE(w.record(frames[1].data(), frames[1].size(), at(6, 0)));
    }

    // A capture with nanosecond times gets its records in nanoseconds.
    {
        pcap_t* dead =
            pcap_open_dead_with_tstamp_precision(LinkTypeAx25Kiss, 65535, PCAP_TSTAMP_PRECISION_NANO);
        pcap_dumper_t* d = pcap_dump_open(dead, t.file("nano.pcap").c_str());
        ASSERT_NE(d, nullptr);
        pcap_dump_close(d);
        pcap_close(dead);
        PcapWriter w;
        LinkOpenError error;
        ASSERT_TRUE(w.open(t.file("nano.pcap"), error)) << error.text;
        ASSERT_TRUE(w.record(frames[2].data(), frames[2].size(), at(7, 654321)));
    }

    Read nano = readAll(t.file("nano.pcap"));
    ASSERT_EQ(nano.records.size(), 1u);
    EXPECT_EQ(nano.records[0].bytes, frames[2]);
    EXPECT_EQ(nano.records[0].time.tv_sec, 7);
    EXPECT_EQ(nano.records[0].time.tv_usec, 654321);

    Read r = readAll(path);
    EXPECT_EQ(r.last, PcapReader::Next::End);
    std::vector<Bytes> twice = frames;
    twice.insert(twice.end(), frames.begin(), frames.end());
    EXPECT_EQ(bytesOf(r.records), twice);
    ASSERT_EQ(r.records.size(), twice.size());
    EXPECT_EQ(r.records.back().time.tv_sec, 1);
    // One file header only: 24 bytes and a 16-byte header per record.
    std::size_t size = 24;
    for (const Bytes& f : twice) size += 16 + f.size();
    EXPECT_EQ(fileBytes(path).size(), size);

    Read theirs = readAll(t.file("theirs.pcap"));
    ASSERT_EQ(theirs.records.size(), 79u);
    EXPECT_EQ(theirs.records.back().bytes, frames[0]);
    Read empty = readAll(t.file("empty.pcap"));
    EXPECT_EQ(bytesOf(empty.records), std::vector<Bytes>{frames[1]});
}

TEST(PcapWriter, RecordCutOffAtTheEndIsRemovedBeforeAppending) {
    const std::string whole = fileBytes(TarpnPcap);
    const Bytes frame{0x00, 0x41, 0x42};
    // The last record is 16 + 16 bytes: cut inside its data and its header.
    for (std::size_t cut : {std::size_t{3}, std::size_t{16}, std::size_t{20}, std::size_t{31}}) {
        TempDir t;
        const std::string path = t.file("crash.pcap");
        writeFile(path, whole.substr(0, whole.size() - cut));
        PcapWriter w;
        LinkOpenError error;
        ASSERT_TRUE(w.open(path, error)) << error.text;
        EXPECT_EQ(w.repaired().rfind(path + ": ", 0), 0u) << w.repaired();
        ASSERT_TRUE(w.record(frame.data(), frame.size(), at(9, 0)));
        w.close();
        Read r = readAll(path);
        EXPECT_EQ(r.last, PcapReader::Next::End) << cut << ": " << r.damage;
        ASSERT_EQ(r.records.size(), 78u) << cut;
        EXPECT_EQ(r.records[76].bytes, readAll(TarpnPcap).records[76].bytes);
        EXPECT_EQ(r.records.back().bytes, frame);
    }
    // An intact capture is taken up without a note.
    TempDir t;
    writeFile(t.file("whole.pcap"), whole);
    PcapWriter w;
    LinkOpenError error;
    ASSERT_TRUE(w.open(t.file("whole.pcap"), error));
    EXPECT_EQ(w.repaired(), "");
}

TEST(PcapWriter, CaptureDamagedBeforeItsEndIsRefused) {
    std::string bytes = fileBytes(TarpnPcap);
    // The third record's length (offset 24 + 2 * 18 + 8) made impossible.
    bytes[24 + 36 + 8 + 2] = '\x7F';
    TempDir t;
    writeFile(t.file("bad.pcap"), bytes);
    PcapWriter w;
    LinkOpenError error;
    EXPECT_FALSE(w.open(t.file("bad.pcap"), error));
    EXPECT_EQ(error.exitCode, 64);
    EXPECT_NE(error.text.find("damaged after 2 records"), std::string::npos) << error.text;
    EXPECT_EQ(fileBytes(t.file("bad.pcap")), bytes);
}

TEST(PcapWriter, RefusesAnyOtherFileBeforeWritingAnything) {
    TempDir t;
    writeFile(t.file("notes.txt"), "73 de DL1ABC\n");
    writeCapture(t.file("ax25.pcap"), LinkTypeAx25, {{Bytes{0x96, 0x70}, at(1, 0)}});
    writeCapture(t.file("ether.pcap"), 1, {{Bytes(60, 0xAA), at(1, 0)}});
    ::mkdir(t.file("dir").c_str(), 0755);
    struct Case {
        std::string path;
        std::string says;
    };
    const Case cases[] = {
        {t.file("notes.txt"), "is not a capture file"}, {t.file("ax25.pcap"), "link type 3"},
        {t.file("ether.pcap"), "link type 1"},          {t.file("dir"), "not a regular file"},
        {t.file("missing/rec.pcap"), "No such file"},   {"-", "standard output"},
    };
    for (const Case& c : cases) {
        const std::string before = fileBytes(c.path);
        PcapWriter w;
        LinkOpenError error;
        EXPECT_FALSE(w.open(c.path, error)) << c.path;
        EXPECT_FALSE(w.isOpen());
        EXPECT_EQ(error.exitCode, 64) << c.path;
        EXPECT_NE(error.text.find(c.says), std::string::npos) << error.text;
        EXPECT_NE(error.text.find(c.path), std::string::npos) << error.text;
        EXPECT_EQ(fileBytes(c.path), before) << c.path;
        EXPECT_FALSE(w.record(Bytes{0, 1}.data(), 2, at(1, 0)));
    }
    EXPECT_FALSE(t.exists("missing"));
}

TEST(PcapWriter, FailedWriteLeavesAReadableCaptureAndStops) {
    TempDir t;
    const std::string path = t.file("full.pcap");
    const Bytes frame(100, 0x41);
    // A file size limit stands in for a full disk.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 24 + 3 * 116 + 50;  // room for three records and a half
    ::setrlimit(RLIMIT_FSIZE, &small);
    PcapWriter w;
    LinkOpenError error;
    bool opened = w.open(path, error);
    int written = 0;
    bool failed = false;
    for (int i = 0; opened && i < 10 && !failed; ++i) {
        if (w.record(frame.data(), frame.size(), at(i, 0)))
            ++written;
        else
            failed = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    ASSERT_TRUE(opened) << error.text;
    EXPECT_TRUE(failed);
    EXPECT_EQ(written, 3);
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(w.error().rfind(path + ": ", 0), 0u) << w.error();
    EXPECT_FALSE(w.record(frame.data(), frame.size(), at(99, 0)));
    // The half record is gone: the capture reads to its end and can be
    // appended to again.
    Read r = readAll(path);
    EXPECT_EQ(r.last, PcapReader::Next::End) << r.damage;
    EXPECT_EQ(r.records.size(), 3u);
    PcapWriter again;
    ASSERT_TRUE(again.open(path, error)) << error.text;
    EXPECT_TRUE(again.record(frame.data(), frame.size(), at(50, 0)));
    again.close();
    EXPECT_EQ(readAll(path).records.size(), 4u);
}

TEST(PcapWriter, SameFileSeesThroughOtherSpellings) {
    TempDir t;
    writeFile(t.file("a.pcap"), "x");
    writeFile(t.file("b.pcap"), "x");
    ASSERT_EQ(::symlink(t.file("a.pcap").c_str(), t.file("link.pcap").c_str()), 0);
    ASSERT_EQ(::link(t.file("a.pcap").c_str(), t.file("hard.pcap").c_str()), 0);
    EXPECT_TRUE(sameFile(t.file("a.pcap"), t.file("a.pcap")));
    EXPECT_TRUE(sameFile(t.file("a.pcap"), t.path() + "/./a.pcap"));
    EXPECT_TRUE(sameFile(t.file("a.pcap"), t.file("link.pcap")));
    EXPECT_TRUE(sameFile(t.file("hard.pcap"), t.file("a.pcap")));
    EXPECT_FALSE(sameFile(t.file("a.pcap"), t.file("b.pcap")));
    EXPECT_FALSE(sameFile(t.file("a.pcap"), t.file("missing.pcap")));
    EXPECT_FALSE(sameFile(t.file("missing.pcap"), t.file("missing.pcap")));
}

TEST(PcapWriter, AnalyserReadsTheRecording) {
    REQUIRE_OR_SKIP(haveTool("tshark"), "tshark is not installed");
    TempDir t;
    const Bytes ui = ax25::kissPayload(ax25::frameBytes(ax25::ui("DL1ABC", "QST", 0xF0, "Hallo")));
    const Bytes rr = ax25::kissPayload(ax25::frameBytes(ax25::response("DB0ZDF", "DL1ABC", ax25::ctlRR(3))));
    {
        PcapWriter w;
        LinkOpenError error;
        ASSERT_TRUE(w.open(t.file("rec.pcap"), error)) << error.text;
        ASSERT_TRUE(w.record(ui.data(), ui.size(), at(1600000000, 500000)));
        ASSERT_TRUE(w.record(rr.data(), rr.size(), at(1600000001, 0)));
    }
    const std::string out = t.file("tshark.txt");
    const std::string command = "TZ=UTC tshark -r " + t.file("rec.pcap") +
                                " -T fields -e frame.time_epoch -e frame.len -e _ws.col.Source -e "
                                "_ws.col.Destination -e ax25.pid > " +
                                out + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(t.read("tshark.txt"), "1600000000.500000000\t" + std::to_string(ui.size()) +
                                        "\tDL1ABC\tQST\t0xf0\n"
                                        "1600000001.000000000\t" +
                                        std::to_string(rr.size()) + "\tDB0ZDF\tDL1ABC\t\n");
}

// --- the --pcap link ---------------------------------------------------------

struct Played {
    std::vector<Bytes> frames;
    std::vector<timeval> times;  // recordedTime() when each frame was complete
    Bytes stream;
    int reads = 0;
};

Played play(HostLink& link) {
    Played p;
    KissDecoder kiss;
    uint8_t buf[4096];
    for (int guard = 0; guard < 100000 && !link.ended(); ++guard) {
        std::size_t n = link.read(buf, sizeof buf);
        if (n == 0) continue;
        ++p.reads;
        p.stream.insert(p.stream.end(), buf, buf + n);
        kiss.feedAll(buf, n, [&](const uint8_t* f, int32_t length) {
            p.frames.emplace_back(f, f + length);
            timeval tv{};
            EXPECT_TRUE(link.recordedTime(tv));
            p.times.push_back(tv);
        });
    }
    return p;
}

TEST(PcapLink, PlaysTheCaptureAsAKissStreamWithRecordedTimes) {
    LinkOpenError error;
    auto link = openPcapLink(TarpnPcap, 0, error);
    ASSERT_NE(link, nullptr) << error.text;
    timeval tv{};
    EXPECT_FALSE(link->recordedTime(tv));
    EXPECT_TRUE(link->up());
    EXPECT_FALSE(link->live());
    EXPECT_GE(link->pollFd(), 0);
    Played p = play(*link);
    EXPECT_TRUE(link->ended());
    EXPECT_TRUE(link->endReason().empty());
    EXPECT_EQ(link->pollFd(), -1);
    const std::vector<Bytes> expected = ax25::kissPayloadsOfFile(TarpnKiss);
    EXPECT_EQ(p.frames, expected);
    EXPECT_EQ(p.reads, 78);  // one frame per read, though 4 KB would take them all
    Bytes stream;
    for (const Bytes& f : expected) ax25::append(stream, ax25::kissFrame(f));
    EXPECT_EQ(p.stream, stream);
    ASSERT_EQ(p.times.size(), 78u);
    for (std::size_t i = 0; i < p.times.size(); ++i)
        EXPECT_EQ(p.times[i].tv_sec, 1600000000 + static_cast<long>(i));
}

TEST(PcapLink, EscapesEveryByteAndPutsTheCommandByteBeforeAx25Records) {
    TempDir t;
    const std::vector<Bytes> frames = everyByteFrames();
    std::vector<Record> records;
    for (std::size_t i = 0; i < frames.size(); ++i)
        records.push_back({frames[i], at(static_cast<long>(i), 7)});
    writeCapture(t.file("kiss.pcap"), LinkTypeAx25Kiss, records);
    writeCapture(t.file("ax25.pcap"), LinkTypeAx25, records);
    LinkOpenError error;
    auto kissLink = openPcapLink(t.file("kiss.pcap"), 0, error);
    auto ax25Link = openPcapLink(t.file("ax25.pcap"), 0, error);
    ASSERT_NE(kissLink, nullptr);
    ASSERT_NE(ax25Link, nullptr);
    Played k = play(*kissLink);
    Played a = play(*ax25Link);
    // The one-byte record is dropped by the KISS decoder, as on a line.
    std::vector<Bytes> kissExpected, ax25Expected;
    for (const Bytes& f : frames) {
        if (f.size() >= 2) kissExpected.push_back(f);
        Bytes withCommand{0x00};
        ax25::append(withCommand, f);
        ax25Expected.push_back(withCommand);
    }
    EXPECT_EQ(k.frames, kissExpected);
    EXPECT_EQ(a.frames, ax25Expected);
    ASSERT_EQ(a.times.size(), frames.size());
    EXPECT_EQ(a.times[4].tv_sec, 4);
    EXPECT_EQ(a.times[4].tv_usec, 7);
}

TEST(PcapLink, DamagedCaptureEndsAfterItsWholeFramesWithAReason) {
    TempDir t;
    const std::string whole = fileBytes(TarpnPcap);
    writeFile(t.file("cut.pcap"), whole.substr(0, whole.size() - 5));
    LinkOpenError error;
    auto link = openPcapLink(t.file("cut.pcap"), 0, error);
    ASSERT_NE(link, nullptr);
    Played p = play(*link);
    EXPECT_EQ(p.frames.size(), 77u);
    EXPECT_TRUE(link->ended());
    EXPECT_EQ(std::string(link->endReason()).rfind(t.file("cut.pcap") + ": ", 0), 0u) << link->endReason();
}

TEST(PcapLink, PacedPlayWaitsForLineTimeAndRefusesNonCaptures) {
    LinkOpenError error;
    auto link = openPcapLink(TarpnPcap, 960, error);  // 9600 baud
    ASSERT_NE(link, nullptr);
    uint8_t buf[4096];
    // No line time has passed yet at the first look.
    EXPECT_EQ(link->read(buf, sizeof buf), 0u);
    EXPECT_EQ(link->pollFd(), -1);
    EXPECT_GT(link->wakeAfterMs(), 0);
    EXPECT_LE(link->wakeAfterMs(), 21);
    EXPECT_FALSE(link->ended());

    EXPECT_EQ(openPcapLink(TarpnKiss, 0, error), nullptr);
    EXPECT_EQ(error.exitCode, 66);
    EXPECT_NE(error.text.find("not a capture file"), std::string::npos);
}

}  // namespace
