// The traffic of the soak: a busy channel for as long as wanted, built with
// the tests' builders and the sample channel, and the manifest of what a
// monitor with every store on must keep of it.
//
// Hundreds of station pairs: users connected to six mailboxes, reading
// bulletins of both mailbox forms (each with a bulletin ID and a text of
// its own; the FBB form, which has no ID, spread over a hundred categories) and chatting with lost and
// repeated frames, never more than ten sessions at once so that the connection table keeps them; broadcast
// files with chunks out of order, repeated and damaged, at most two at once
// beside the sample's; APRS and beacons from hundreds of stations; damaged
// frames of every kind (bit errors, cut short, a bad SMACK check, junk, KISS
// commands, other ports); and now and then a round of the sample channel
// with its IP, NET/ROM, segments and bulletins.
//
// A new I frame never takes the place of a frame with the same fingerprint
// (the CRC-16 over its body the spy tells repeats by): the generator moves
// one character to the next frame instead, as the spy would take such a
// frame for a repeat and drop it.
//
// The same seed gives the same channel.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "support/ax25_builder.h"

namespace soak {

using Bytes = ax25::Bytes;

// A bulletin or broadcast file sent whole: the mail it must give, found
// by its body.
struct Item {
    std::string kind;  // "DieBox", "FBB", "Broadcast"
    std::string category;
    std::string bulletinId;  // empty for the FBB form
    std::string body;        // the mail's body as stored
};

class Channel {
public:
    explicit Channel(uint64_t seed);

    // The next KISS payload (command byte and frame, or what a damaged
    // line delivers between two FENDs).
    Bytes next();
    // No broadcast file is under way (nor a sample round, which brings
    // one): the slots hold only the files that never end (settle()).
    bool settled() const;
    // The first chunk of each of three files that never end, so that every
    // broadcast slot holds one with its data file open: the same at every
    // measurement.
    std::vector<Bytes> settle();

    // While held, no broadcast file and no sample round begins.
    void hold(bool on) { hold_ = on; }

    long frames() const { return frames_; }
    // The items sent whole so far.
    const std::vector<Item>& manifest() const { return manifest_; }
    long sampleRounds() const { return sampleRounds_; }

private:
    enum class Kind { Session, Chat, Broadcast, SampleRound };
    struct Episode {
        Kind kind;
        std::string pair;  // the stations of a session, one episode each at a time
        std::deque<Bytes> frames;
        // The bulletin or file it sends, in the manifest once its last
        // frame of it (itemAfter frames from the start) has gone out.
        Item item;
        std::size_t itemAfter = 0;
    };

    uint32_t random();
    int range(int lo, int hi) { return lo + static_cast<int>(random() % static_cast<uint32_t>(hi - lo + 1)); }
    bool chance(int perMille) { return range(1, 1000) <= perMille; }
    int active(Kind kind) const;
    bool pairBusy(const std::string& pair) const;
    void spawn();
    Episode session();
    Episode chat();
    Episode broadcast();
    Episode sampleRound();
    Bytes single();
    Bytes damaged();
    // An I frame of up to `most` characters taken from the front of `text`,
    // fewer when that body's fingerprint is the one at its place.
    Bytes iFrame(const std::string& from, const std::string& to, int nr, int ns, std::string& text,
                 std::size_t most);

    uint64_t rng_;
    std::vector<Episode> episodes_;
    std::vector<Item> manifest_;
    bool hold_ = false;
    long frames_ = 0;
    long sampleRounds_ = 0;
    long serial_ = 0;
    // The fingerprint last taken at each place of each direction of a pair.
    std::map<std::string, uint16_t> places_;
};

}  // namespace soak
