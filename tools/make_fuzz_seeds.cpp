// make_fuzz_seeds: writes the seeds of the fuzz targets that store files,
// built with the tests' builders of frames, sessions, bulletins and
// broadcast files and from the sample channel:
//
//   fuzz/corpus/frame_path/whole-*       KISS streams for the whole program:
//                                        rounds of the sample, sessions with
//                                        bulletins of both forms (also with
//                                        names no file may get), broadcast
//                                        files in and out of order, more
//                                        pairs than the table holds, runs
//                                        split by a restart, the settings
//                                        byte's choices
//   fuzz/corpus/broadcast_state/*        a state file and how its file comes
//   fuzz/corpus/file_header/*            broadcast files
//   fuzz/corpus/settings/*               settings files
//
//   make_fuzz_seeds CORPUS_DIR   (cmake --build build --target fuzz-seeds
//                                 writes them into fuzz/corpus)
// The seeds are the same on every run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_channel.h"
#include "support/broadcast_builder.h"
#include "support/bulletin_texts.h"
#include "support/channel_builder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = ax25::Bytes;
using bulletintext::form1;
using bulletintext::form2;

fs::path gCorpus;
int gWritten = 0;

void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = gCorpus / target;
    fs::create_directories(dir);
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror((dir / name).c_str());
        std::exit(73);
    }
    ++gWritten;
}
void write(const std::string& target, const std::string& name, const std::string& text) {
    write(target, name, Bytes(text.begin(), text.end()));
}

// --- the whole program -------------------------------------------------------------

// The stream of the payloads; `settings` (the run's first byte XOR 0xC0,
// see fuzz_frame_path.cpp) goes in front when it is not 0.
Bytes run(const std::vector<Bytes>& payloads, uint8_t settings = 0) {
    Bytes stream;
    if (settings) stream.push_back(static_cast<uint8_t>(settings ^ 0xC0));
    ax25::append(stream, channel::kissStream(payloads));
    return stream;
}
// Runs one after the other, the program ended and started again between them.
Bytes runs(const std::vector<Bytes>& each) {
    Bytes out;
    for (std::size_t i = 0; i < each.size(); ++i) {
        if (i) ax25::append(out, Bytes{0xC0, 0xC0, 0xC0, 0xC0});
        ax25::append(out, each[i]);
    }
    return out;
}

std::vector<Bytes> sampleRoundPayloads(int round) {
    std::vector<Bytes> payloads;
    sampleRound(round, [&](const Bytes& p) { payloads.push_back(p); });
    return payloads;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r";
    return out;
}

// A user reads a bulletin from a mailbox: the mailbox's I frames carry the
// text in pieces of at most `piece` characters, the user acknowledges.
std::vector<Bytes> readFromMailbox(const std::string& user, const std::string& mailbox,
                                   const std::string& text, std::size_t piece) {
    std::vector<Bytes> frames;
    frames.push_back(channel::iFrame(user, mailbox, 0, 0, "r 4711\r"));
    int ns = 0;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        frames.push_back(channel::iFrame(mailbox, user, 1, ns, text.substr(at, piece)));
        ns = (ns + 1) % 8;
    }
    frames.push_back(channel::iFrame(user, mailbox, ns, 1, "b\r"));
    return frames;
}

std::string dieBoxBulletin(const std::string& destination, const std::string& bid, const std::string& title) {
    const std::vector<std::string> lines = {title, "*** Bulletin-ID: " + bid + " ***", "",
                                            "Der Text des Rundspruchs.", "73"};
    std::size_t count = 0;
    for (const std::string& l : lines) count += l.size() + 2;
    return joined({form1(destination, std::to_string(count + 60))}) + joined(lines);
}

std::string fbbBulletin(const std::string& tail, const std::string& subject) {
    const std::vector<std::string> text = {"Erste Zeile des Textes.", "Zweite Zeile.", "73 de DL1ABC"};
    std::size_t count = 0;
    for (const std::string& l : text) count += l.size();
    std::vector<std::string> lines = {form2(std::to_string(count), tail), "Subj: " + subject,
                                      "Bid : 4712_DB0SAX", ""};
    lines.insert(lines.end(), text.begin(), text.end());
    return joined(lines);
}

std::vector<Bytes> broadcastFrames(const pacsat::Bulletin& b, std::size_t chunk) {
    std::vector<Bytes> frames;
    for (const Bytes& body : pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, chunk))
        frames.push_back(channel::broadcastFrame("DB0BCS-1", body));
    return frames;
}

pacsat::Bulletin bulletin(uint32_t number, const std::string& bid, const std::string& destination) {
    pacsat::Bulletin b;
    b.fileNumber = number;
    b.bulletinId = bid;
    b.destination = destination;
    b.body = "Rundspruch " + bid + "\r\nDer Umsetzer ist wieder in Betrieb.\r\n73\r\n";
    return b;
}

void wholeProgramSeeds() {
    const std::string t = "frame_path";
    for (int round = 0; round < 3; ++round)
        write(t, "whole-sample-round-" + std::to_string(round), run(sampleRoundPayloads(round)));

    // A round cut in two by a restart, its sessions and broadcast file
    // going on in the second run; the second run with text indexes.
    {
        std::vector<Bytes> all = sampleRoundPayloads(1);
        const std::vector<Bytes> first(all.begin(),
                                       all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2));
        const std::vector<Bytes> second(all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2), all.end());
        write(t, "whole-sample-restart", runs({run(first), run(second, 0x01)}));
    }
    // The settings byte's choices on one round: text indexes, no Binaer,
    // TNC2, JSON, TNC2 with times, the searches in each mode.
    for (uint8_t settings : {0x01, 0x02, 0x04, 0x08, 0x0C, 0x10, 0x20, 0x40, 0x80, 0xF3})
        write(t, "whole-sample-settings-" + std::to_string(settings), run(sampleRoundPayloads(2), settings));

    // Bulletins read in sessions: both forms, split across frames, and
    // names no file may get (a destination that climbs out of BBS, one of
    // control characters, a bulletin ID with a slash).
    {
        std::vector<Bytes> frames;
        const std::vector<Bytes> a = readFromMailbox(
            "DL1ABC", "DB0ZDF-10", dieBoxBulletin("ALL @DL", "4711_DB0ZDF", "Rundspruch"), 40);
        const std::vector<Bytes> b =
            readFromMailbox("DG5NEB", "DB0SAX-8", fbbBulletin(" #7 @WW", "Rundspruch des OV"), 60);
        frames.insert(frames.end(), a.begin(), a.end());
        frames.insert(frames.end(), b.begin(), b.end());
        write(t, "whole-bulletins", run(frames));
        write(t, "whole-bulletins-text-indexes", run(frames, 0x01));
    }
    {
        std::vector<Bytes> frames;
        for (const auto& [destination, bid] :
             std::vector<std::pair<std::string, std::string>>{{"../../x @WW", "../BID_1"},
                                                              {"\x01\x02\x1B[2J @WW", "A/B\x07"},
                                                              {"<b>ALL</b> @WW", "\"><i>"}}) {
            const std::vector<Bytes> f =
                readFromMailbox("DL1ABC", "DB0ZDF-10", dieBoxBulletin(destination, bid, "Name <hier>"), 200);
            frames.insert(frames.end(), f.begin(), f.end());
        }
        write(t, "whole-bulletins-hostile-names", run(frames));
    }

    // Broadcast files: one in order, one with its chunks shuffled and sent
    // twice, one with a hostile destination, one interrupted by a restart.
    {
        std::vector<Bytes> frames = broadcastFrames(bulletin(0x2A0, "4711_DB0BCS", "ALL @WW"), 100);
        std::vector<Bytes> shuffled = broadcastFrames(bulletin(0x2A1, "4712_DB0BCS", "DL @EU"), 60);
        for (std::size_t i = 0; i + 1 < shuffled.size(); i += 2) std::swap(shuffled[i], shuffled[i + 1]);
        frames.insert(frames.end(), shuffled.rbegin(), shuffled.rend());
        frames.insert(frames.end(), shuffled.begin(), shuffled.end());
        const std::vector<Bytes> hostile = broadcastFrames(bulletin(0x2A2, "../x", "../.. @WW"), 120);
        frames.insert(frames.end(), hostile.begin(), hostile.end());
        write(t, "whole-broadcast-files", run(frames));

        const std::vector<Bytes> later = broadcastFrames(bulletin(0x2A3, "4713_DB0BCS", "ALL @WW"), 50);
        const std::vector<Bytes> before(later.begin(), later.begin() + 3);
        const std::vector<Bytes> after(later.begin() + 2, later.end());
        write(t, "whole-broadcast-restart", runs({run(before), run(after, 0x01)}));
    }

    // Twenty-five pairs, more than the table holds, then the first again,
    // and a session's text with gaps.
    {
        std::vector<Bytes> frames;
        for (int i = 0; i < 25; ++i)
            frames.push_back(
                channel::iFrame("DL" + std::to_string(10 + i) + "AB", "DB0BBS", 0, 0, "Hallo\r"));
        frames.push_back(channel::iFrame("DL10AB", "DB0BBS", 0, 1, "wieder da\r"));
        for (int ns : {0, 1, 3, 4, 7, 0, 2})
            frames.push_back(channel::iFrame("DK5QM", "DO7PR-1", 0, ns, "Text " + std::to_string(ns) + "\r"));
        write(t, "whole-many-pairs", run(frames));
    }

    // APRS beacons, as --aprs decodes them.
    {
        std::vector<Bytes> frames;
        for (const char* text : {"!5333.50N/00958.20E-PHG2360 Kai", "=5333.50N/00958.20E_090/005g010t041",
                                 ":DL1ABC   :Hallo{001", "`(_fn\"Oj/]\"4)}=", "@211200z5333.50N/00958.20E>"})
            frames.push_back(channel::uiFrame("DL9KE-15", "APRS", text, {"WIDE1-1", "WIDE2-1"}));
        write(t, "whole-aprs", run(frames, 0x04));
    }
}

// --- the broadcast state -----------------------------------------------------------

// The seed: the data file's share of the file (of 255), the way the file
// comes (see fuzz_broadcast_state.cpp), the state file.
Bytes stateSeed(uint8_t share, uint8_t how, const Bytes& state) {
    Bytes seed{share, how};
    ax25::append(seed, state);
    return seed;
}

void broadcastStateSeeds() {
    const std::string t = "broadcast_state";
    const std::string base = "BBS/000002A0";
    const auto record = [&](const std::vector<std::pair<int32_t, int32_t>>& ranges, uint16_t count) {
        return pacsat::stateRecord(0, 50, 0x2A0, 0, "DB0BCS-1", base, ranges, count);
    };
    write(t, "no-state", stateSeed(0, 0, {}));
    write(t, "half-received", stateSeed(128, 0x00, record({{0, 799}}, 1)));
    write(t, "half-received-restart", stateSeed(128, 0x14, record({{0, 799}}, 1)));
    write(t, "two-ranges-last-first", stateSeed(255, 0x01, record({{0, 199}, {600, 899}}, 2)));
    std::vector<std::pair<int32_t, int32_t>> thirty;
    for (int32_t i = 0; i < 30; ++i) thirty.push_back({i * 20, i * 20 + 9});
    write(t, "thirty-ranges-shuffled", stateSeed(200, 0x03, record(thirty, 30)));
    write(t, "thirty-ranges-odd-first", stateSeed(200, 0x22, record(thirty, 30)));
    write(t, "range-count-31", stateSeed(255, 0x00, record({{0, 99}}, 31)));
    Bytes cut = record({{0, 399}}, 1);
    cut.resize(200);
    write(t, "cut-record", stateSeed(100, 0x30, cut));
    Bytes longer = record({{0, 399}}, 1);
    longer.push_back(0);
    write(t, "record-with-more", stateSeed(100, 0x00, longer));
    write(t, "beyond-the-end", stateSeed(40, 0x08, record({{0, 2000}}, 1)));
    write(t, "claims-more-than-held", stateSeed(20, 0x00, record({{0, 1499}}, 1)));
    write(t, "other-file-number",
          stateSeed(
              128, 0x00,
              pacsat::stateRecord(0, 50, 0x2A1, 1, "DL1ABC-15", "BBS/000002A1", {{0, 99}, {200, 299}}, 2)));
}

// --- file headers and settings ------------------------------------------------------

void fileHeaderSeeds() {
    const std::string t = "file_header";
    pacsat::Bulletin plain;
    write(t, "bulletin", pacsat::bulletinFile(plain));
    pacsat::Bulletin full = plain;
    full.keywords = "AMSAT";
    full.uploader = "DB0ABC";
    full.downloader = "DL1XYZ";
    full.lastModifiedTime = 847536400;
    full.uploadTime = 847536500;
    full.downloadTime = 847536600;
    full.expireTime = 850000000;
    full.downloadCount = 3;
    full.messageType = 'B';
    full.fileType = 2;
    write(t, "bulletin-every-item", pacsat::bulletinFile(full));
    pacsat::Bulletin hostile = plain;
    hostile.destination = "../../etc @\x01\x02";
    hostile.bulletinId = "A/B+C\r\n";
    hostile.title = "</pre><script>x</script>";
    write(t, "bulletin-hostile-texts", pacsat::bulletinFile(hostile));
    pacsat::Bulletin noId = plain;
    noId.bulletinId = "";
    write(t, "bulletin-without-id", pacsat::bulletinFile(noId));
    write(t, "magic-at-8",
          pacsat::fileHeader({pacsat::number(0x01, 0x12A, 4), pacsat::text(0x22, "Titel")}, true));
    write(t, "no-end-item", pacsat::fileHeader({pacsat::number(0x01, 0x12A, 4)}, false, false));
    Bytes cut = pacsat::bulletinFile(full);
    cut.resize(cut.size() / 2);
    write(t, "cut-short", cut);
}

void settingsSeeds() {
    const std::string t = "settings";
    write(t, "every-switch",
          ";-) Vesk.Ini - Automatisch erzeugt am 21.12.1996  9:05.07\r\n;   Vesk/Dos/KISS 9.11.96 960726\r\n"
          "AxBody=true\r\nBinaer=true\r\nSpy=true\r\nBCRx=true\r\nMailSpy=true\r\nShowAX=true\r\n"
          "ShowFremdPID=true\r\nCOMP=true\r\nSuchData=1\r\nSuchDataString=CQ DL\r\nSuchHeader=2\r\n"
          "SuchHeaderString=DB0\r\nIdxHTML=false\r\nMailDomain=db0abc.ampr.org\r\nFarbe_DOS=31\r\n"
          "Farbe_APRS=14\r\n");
    write(t, "odd-lines",
          "  spy = True ; follow everyone\r\nFarbe_DOS=$1F\nFarbe_Fehler=300\rBeep=yes\r\n"
          "SuchHeader=3\r\nSuchDataString==a=b\r\nfarbe_dos = abc\r\n\x84\x94\x81=1\r\nkein "
          "Gleichheitszeichen\r\n");
    write(t, "long-line", "SuchDataString=" + std::string(300, 'x') + "\r\nSpy=true\r\n");
    using namespace std::string_literals;
    write(t, "control-characters",
          "SuchHeaderString=\tA\x01"
          "B\x7F\r\n\x00Spy=true\r\n"s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_DIR\n");
        return 64;
    }
    gCorpus = argv[1];
    wholeProgramSeeds();
    broadcastStateSeeds();
    fileHeaderSeeds();
    settingsSeeds();
    std::fprintf(stderr, "%s: %d seeds\n", argv[1], gWritten);
    return 0;
}
