// The table of modulo-128 links against a plain model of it, through a long
// run of set-ups and ends of many more pairs than it holds: which pairs it
// holds, and that the one given up for a new pair is always the least
// recently heard.
#include "decoders/modulo128_links.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "support/ax25_builder.h"

namespace {

using namespace ax25;

std::string callOf(int k) {
    std::string call = "DL";
    for (int d = 0; d < 4; ++d, k /= 26) call += static_cast<char>('A' + k % 26);
    return call;
}

TEST(Modulo128Links, HoldsWhatAModelOfItHoldsThroughAnyRunOfSetUpsAndEnds) {
    constexpr int Pairs = 700;
    std::mt19937 random(17);
    Modulo128Links table;
    std::map<int, uint64_t> model;  // pair -> when last heard
    uint64_t clock = 0;
    const auto note = [&](const Frame& f) {
        const Bytes payload = kissPayload(frameBytes(f));
        Ax25Frame read;
        readAx25Frame(ByteReader(payload.data(), payload.size()), read);
        return noteFrame(table, read);
    };
    // A pair heard that the table holds or takes in.
    const auto heard = [&](int k) {
        if (!model.count(k) && model.size() == Modulo128LinkSlots) {
            auto oldest = model.begin();
            for (auto it = model.begin(); it != model.end(); ++it)
                if (it->second < oldest->second) oldest = it;
            model.erase(oldest);
        }
        model[k] = clock;
    };
    for (int step = 0; step < 30000; ++step) {
        const int k = static_cast<int>(random() % Pairs);
        const int what = static_cast<int>(random() % 10);
        ++clock;
        if (what < 6) {
            note(command(callOf(k), "DB0BOX", ctlSABME()));
            heard(k);
        } else if (what < 8) {
            note(command(callOf(k), "DB0BOX", ctlDISC()));
            model.erase(k);
        } else {
            // Heard again: an RR of the link; of a pair not in the table it
            // only waits for a second one.
            const LinkChange change = note(response("DB0BOX", callOf(k), ctlRR128(3)));
            ASSERT_NE(change, LinkChange::Removed);
            if (model.count(k) || change == LinkChange::Added) heard(k);
        }
        ASSERT_EQ(table.count, model.size()) << "step " << step;
        if (step % 97 != 0) continue;
        for (int p = 0; p < Pairs; ++p) {
            Frame probe = command(callOf(p), "DB0BOX", ctlSABME());
            const Bytes payload = kissPayload(frameBytes(probe));
            Ax25Frame read;
            readAx25Frame(ByteReader(payload.data(), payload.size()), read);
            ASSERT_EQ(isModulo128Link(table, linkKeyOf(read)), model.count(p) == 1)
                << "step " << step << " pair " << p;
        }
    }
}

}  // namespace
