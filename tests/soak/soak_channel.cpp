#include "soak/soak_channel.h"

#include <algorithm>
#include <cstdio>

#include "sample_channel.h"
#include "support/broadcast_builder.h"
#include "support/bulletin_texts.h"
#include "support/channel_builder.h"

namespace soak {

namespace {

const char* const Mailboxes[] = {"DB0ZDF-10", "DB0SAX-8", "DB0BBS", "DB0FHN-1", "DB0HHB-2", "DB0RGB-7"};
constexpr int MailboxCount = 6;
constexpr int Users = 500;          // the users of the mailboxes
constexpr int Chatters = 200;       // stations that chat among themselves
constexpr int Beaconers = 400;      // stations that send beacons and APRS
constexpr int FbbCategories = 100;  // of at most 500 bulletins without an ID each
constexpr int Sessions = 8, Chats = 2, Broadcasts = 2;
constexpr long FramesPerSampleRound = 2500;  // one round of the sample every so many frames ...
constexpr long SampleRoundsMost = 400;       // ... and no more (its FBB bulletins share a category)
constexpr uint16_t FingerprintStart = 0x5AA5;

// Callsigns made from a number: "DA0AA" ... , one prefix letter a group.
std::string call(char group, long n) {
    std::string c = "D";
    c += group;
    c += static_cast<char>('0' + n % 10);
    c += static_cast<char>('A' + (n / 10) % 26);
    c += static_cast<char>('A' + (n / 260) % 26);
    return c;
}

std::string number(long n, int width) {
    std::string s = std::to_string(n);
    return s.size() < static_cast<std::size_t>(width)
               ? std::string(static_cast<std::size_t>(width) - s.size(), '0') + s
               : s;
}

uint16_t fingerprintOf(const std::string& body) {
    return pacsat::crcXmodem(reinterpret_cast<const uint8_t*>(body.data()), body.size(), FingerprintStart);
}

Bytes rr(const std::string& from, const std::string& to, int nr) {
    return ax25::kissPayload(ax25::frameBytes(ax25::response(from, to, ax25::ctlRR(nr))));
}
Bytes control(const std::string& from, const std::string& to, uint8_t ctl, bool command) {
    return ax25::kissPayload(
        ax25::frameBytes(command ? ax25::command(from, to, ctl) : ax25::response(from, to, ctl)));
}

std::string joinedCr(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r";
    return s;
}
std::string joinedCrLf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

const char* const Words[] = {"Relais",     "Umsetzer", "Runde",   "Antenne",  "Kontest",  "Bake",
                             "Digipeater", "Mailbox",  "Treffen", "Frequenz", "Leistung", "Ausbreitung"};

}  // namespace

Channel::Channel(uint64_t seed) : rng_(seed * 0x9E3779B97F4A7C15ull + 1) {}

uint32_t Channel::random() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return static_cast<uint32_t>(rng_ >> 11);
}

int Channel::active(Kind kind) const {
    return static_cast<int>(
        std::count_if(episodes_.begin(), episodes_.end(), [&](const Episode& e) { return e.kind == kind; }));
}

bool Channel::pairBusy(const std::string& pair) const {
    return std::any_of(episodes_.begin(), episodes_.end(), [&](const Episode& e) { return e.pair == pair; });
}

bool Channel::settled() const { return active(Kind::Broadcast) == 0 && active(Kind::SampleRound) == 0; }

Bytes Channel::iFrame(const std::string& from, const std::string& to, int nr, int ns, std::string& text,
                      std::size_t most) {
    std::size_t n = std::min(most, text.size());
    const std::string place = from + ">" + to + "#" + std::to_string(ns);
    const auto known = places_.find(place);
    while (n > 1 && known != places_.end() && fingerprintOf(text.substr(0, n)) == known->second) --n;
    const std::string body = text.substr(0, n);
    text.erase(0, n);
    places_[place] = fingerprintOf(body);
    return channel::iFrame(from, to, nr, ns, body);
}

// A user connects to a mailbox, lists and reads a bulletin of one of the
// two forms, and leaves. The bulletin's text goes out in frames of up to
// 200 characters; every I frame is acknowledged, a few are sent twice.
Channel::Episode Channel::session() {
    const long s = ++serial_;
    const std::string user = call('A', s % Users), box = Mailboxes[s % MailboxCount];
    Episode e{Kind::Session, user + "/" + box, {}};
    if (pairBusy(e.pair)) return Episode{Kind::Session, "", {}};
    auto& q = e.frames;
    int nsUser = 0, nsBox = 0;
    const auto say = [&](bool fromUser, std::string text, std::size_t most = 120) {
        const std::string& from = fromUser ? user : box;
        const std::string& to = fromUser ? box : user;
        int& ns = fromUser ? nsUser : nsBox;
        int& other = fromUser ? nsBox : nsUser;
        while (!text.empty()) {
            Bytes f = iFrame(from, to, other, ns, text, most);
            q.push_back(f);
            if (chance(20)) q.push_back(f);  // sent again before the acknowledgement came
            ns = (ns + 1) % 8;
            q.push_back(rr(to, from, ns));
        }
    };
    q.push_back(control(user, box, ax25::ctlSABM(), true));
    q.push_back(control(box, user, ax25::ctlUA(), false));
    say(false, box + " BBS, Sitzung " + std::to_string(s) + "\r" + user + " de " + box + ">\r");
    say(true, "l\r");
    say(false, "Nr " + std::to_string(s) + " ALL\r" + user + " de " + box + ">\r");
    say(true, "r " + std::to_string(s) + "\r");

    Item item;
    std::vector<std::string> text;
    for (int i = 0, n = range(2, 12); i < n; ++i)
        text.push_back("Zeile " + std::to_string(i + 1) + " von " + std::to_string(s) + ": " +
                       Words[random() % 12] + " " + Words[random() % 12] + " " +
                       number(random() % 100000, 5));
    std::vector<std::string> lines;
    if (s % 2) {
        // The DieBox form: the count is of every line's characters.
        item.kind = "DieBox";
        item.category = "ALL";
        item.bulletinId = "S" + number(s, 6) + "DB0ZDF";
        lines = {"", "Rundspruch " + std::to_string(s), "*** Bulletin-ID: " + item.bulletinId + " ***", ""};
        lines.insert(lines.end(), text.begin(), text.end());
        std::size_t count = bulletintext::form1("ALL @DL", "0").size();
        for (std::size_t i = 1; i < lines.size(); ++i) count += lines[i].size();
        lines[0] = bulletintext::form1("ALL @DL", std::to_string(count));
    } else {
        // The FBB form: the count is of the text's characters after the header lines.
        item.kind = "FBB";
        item.category = "F" + number((s / 2) % FbbCategories, 3);
        std::size_t count = 0;
        for (const std::string& l : text) count += l.size();
        lines = {bulletintext::form2(std::to_string(count), " #" + std::to_string(s) + " @WW", item.category),
                 "Subj: Rundspruch " + std::to_string(s), "Bid : " + number(s, 6) + "_" + box, ""};
        lines.insert(lines.end(), text.begin(), text.end());
    }
    item.body = joinedCrLf(text);
    say(false, joinedCr(lines), static_cast<std::size_t>(range(40, 200)));
    e.item = item;
    e.itemAfter = q.size();
    say(true, "b\r");
    say(false, "73, Verbindung getrennt\r");
    q.push_back(control(user, box, ax25::ctlDISC(), true));
    q.push_back(control(box, user, ax25::ctlUA(), false));
    return e;
}

// Two stations chat; now and then a frame is lost (the spy marks the gap)
// or sent twice.
Channel::Episode Channel::chat() {
    const long s = ++serial_;
    const std::string a = call('C', s % Chatters), b = call('C', (s + 1 + s % 7) % Chatters);
    Episode e{Kind::Chat, a + "/" + b, {}};
    if (a == b || pairBusy(e.pair) || pairBusy(b + "/" + a)) return Episode{Kind::Chat, "", {}};
    int ns[2] = {0, 0};
    e.frames.push_back(control(a, b, ax25::ctlSABM(), true));
    e.frames.push_back(control(b, a, ax25::ctlUA(), false));
    for (int turn = 0, n = range(4, 30); turn < n; ++turn) {
        const int who = turn % 2;
        const std::string& from = who ? b : a;
        const std::string& to = who ? a : b;
        std::string text = "Hallo, hier " + from + ", Nachricht " + std::to_string(turn) + " zu " +
                           Words[random() % 12] + "\r";
        Bytes f = iFrame(from, to, ns[1 - who], ns[who], text, 200);
        if (!chance(30)) e.frames.push_back(f);  // else lost on the way
        if (chance(30)) e.frames.push_back(f);
        ns[who] = (ns[who] + 1) % 8;
        e.frames.push_back(rr(to, from, ns[who]));
    }
    e.frames.push_back(control(a, b, ax25::ctlDISC(), true));
    e.frames.push_back(control(b, a, ax25::ctlUA(), false));
    return e;
}

// A broadcast file in chunks of 60 to 200 bytes, neighbours now and then
// swapped, some sent twice, some first damaged (their CRC fails).
Channel::Episode Channel::broadcast() {
    const long s = ++serial_;
    static const char* const Destinations[] = {"ALL @WW", "DL @EU", "AMSAT @WW"};
    static const char* const Categories[] = {"ALL", "DL", "AMSAT"};
    pacsat::Bulletin b;
    b.fileNumber = static_cast<uint32_t>(0x100000 + s);
    b.bulletinId = "B" + number(s, 6) + "_DB0BCS";
    b.destination = Destinations[s % 3];
    b.title = "Datei " + std::to_string(s);
    std::vector<std::string> text;
    for (int i = 0, n = range(3, 40); i < n; ++i)
        text.push_back("Broadcast " + std::to_string(s) + " Zeile " + std::to_string(i) + " " +
                       Words[random() % 12]);
    b.body = joinedCrLf(text);
    Episode e{Kind::Broadcast, "", {}};
    std::vector<Bytes> chunks =
        pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, static_cast<std::size_t>(range(60, 200)));
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
        if (chance(100)) std::swap(chunks[i], chunks[i + 1]);
    for (const Bytes& chunk : chunks) {
        if (chance(50)) {
            Bytes damaged = chunk;
            damaged[damaged.size() / 2] ^= 0x10;
            e.frames.push_back(channel::broadcastFrame("DB0BCS-1", damaged));
        }
        e.frames.push_back(channel::broadcastFrame("DB0BCS-1", chunk));
        if (chance(50)) e.frames.push_back(channel::broadcastFrame("DB0BCS-1", chunk));
    }
    e.item = Item{"Broadcast", Categories[s % 3], b.bulletinId, b.body};
    e.itemAfter = e.frames.size();
    return e;
}

Channel::Episode Channel::sampleRound() {
    Episode e{Kind::SampleRound, "", {}};
    ::sampleRound(static_cast<int>(sampleRounds_++), [&](const Bytes& p) { e.frames.push_back(p); });
    return e;
}

std::vector<Bytes> Channel::settle() {
    std::vector<Bytes> frames;
    for (uint32_t n = 1; n <= 3; ++n) {
        pacsat::Bulletin b;
        b.fileNumber = 0x7FFF0000 + n;
        b.bulletinId = "UNENDLICH" + std::to_string(n);
        b.body = std::string(2000, 'u');
        frames.push_back(channel::broadcastFrame(
            "DB0BCS-1", pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 100)[0]));
    }
    frames_ += 3;
    return frames;
}

// A beacon, an APRS packet or a damaged frame from one of many stations.
Bytes Channel::single() {
    const long n = random() % Beaconers;
    const std::string from = call('L', n) + "-" + std::to_string(n % 16);
    switch (random() % 8) {
        case 0:
            return channel::uiFrame(from, "ID",
                                    from + " - Digipeater, QRV auf 438." + number(n % 1000, 3) + " MHz");
        case 1:
            return channel::uiFrame(from, "CQ", "CQ CQ de " + from + ", bitte connecten\r", {"DB0FHN*"});
        case 2: {
            const std::string lat = number(5000 + n % 500, 4) + "." + number(n % 100, 2) + "N";
            const std::string lon = number(800 + n % 300, 5) + "." + number(n % 97, 2) + "E";
            return channel::uiFrame(from, "APRS",
                                    "!" + lat + "/" + lon + "-PHG2360 Station " + std::to_string(n),
                                    {"WIDE1-1", "WIDE2-1"});
        }
        case 3:
            return channel::uiFrame(from, "APDW16",
                                    "@211200z" + number(5300 + n % 60, 4) + ".50N/00958.20E_090/005g010t0" +
                                        number(n % 90, 2) + "r000p000h55b10132",
                                    {"WIDE2-2"});
        case 4:
            return channel::uiFrame(from, "APRS",
                                    ":" + bulletintext::padded(call('L', n + 1), 9) + ":Hallo " +
                                        std::to_string(n) + "{" + std::to_string(n % 100));
        default:
            return damaged();
    }
}

// What a bad line delivers: bit errors, a frame cut short, a SMACK frame
// whose check fails, junk, a KISS command, a frame of another port.
Bytes Channel::damaged() {
    const long n = random() % Beaconers;
    Bytes f = channel::uiFrame(call('L', n), "CQ", "Text mit Fehlern " + std::to_string(n));
    switch (random() % 6) {
        case 0:
            f[1 + random() % (f.size() - 1)] ^= static_cast<uint8_t>(1u << (random() % 8));
            return f;
        case 1:
            f.resize(2 + random() % 14);
            return f;
        case 2: {
            Bytes smack =
                ax25::kissPayload(ax25::frameBytes(ax25::ui(call('L', n), "BEACON", 0xF0, "SMACK")), true);
            smack[smack.size() - 3] ^= 0x40;
            return smack;
        }
        case 3: {
            Bytes junk(2 + random() % 60);
            for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
            return junk;
        }
        case 4:
            return Bytes{static_cast<uint8_t>(1 + random() % 5), static_cast<uint8_t>(random())};
        default:
            f[0] = 0x30;  // port 3
            return f;
    }
}

void Channel::spawn() {
    for (int guard = 0; guard < 4 && active(Kind::Session) < Sessions; ++guard) {
        Episode e = session();
        if (!e.pair.empty()) episodes_.push_back(std::move(e));
    }
    for (int guard = 0; guard < 4 && active(Kind::Chat) < Chats; ++guard) {
        Episode e = chat();
        if (!e.pair.empty()) episodes_.push_back(std::move(e));
    }
    if (hold_) return;
    const bool roundDue = sampleRounds_ < SampleRoundsMost && frames_ / FramesPerSampleRound >= sampleRounds_;
    if (roundDue && active(Kind::SampleRound) == 0) episodes_.push_back(sampleRound());
    // Three slots: the sample round's file beside ours takes one of them.
    while (active(Kind::Broadcast) < Broadcasts - active(Kind::SampleRound)) episodes_.push_back(broadcast());
}

Bytes Channel::next() {
    spawn();
    ++frames_;
    if (chance(200) || episodes_.empty()) return single();
    const std::size_t k = random() % episodes_.size();
    Episode& e = episodes_[k];
    Bytes f = std::move(e.frames.front());
    e.frames.pop_front();
    if (e.itemAfter > 0 && --e.itemAfter == 0) manifest_.push_back(e.item);
    if (e.frames.empty()) episodes_.erase(episodes_.begin() + static_cast<std::ptrdiff_t>(k));
    return f;
}

}  // namespace soak
