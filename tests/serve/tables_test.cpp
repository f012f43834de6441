// The tables the receive loop keeps for the web view: the stations heard
// (path, H bits, APRS position, at most 1,000 with the least recently heard
// dropped), the channel's load per minute with its airtime, and the counts
// by port and kind the publisher takes from every frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "decoders/aprs.h"
#include "decoders/ax25_raw.h"
#include "serve/channel_load.h"
#include "serve/heard_stations.h"
#include "serve/web_publisher.h"
#include "support/ax25_builder.h"

namespace {

using ax25::Bytes;

// A frame as the receive loop reads it; the bytes live as long as the holder.
struct ReadFrame {
    Bytes bytes;
    Ax25Frame frame;
    explicit ReadFrame(const ax25::Frame& f, uint8_t command = 0x00)
        : bytes(ax25::kissPayload(ax25::frameBytes(f), false, command)) {
        readAx25Frame(ByteReader(bytes.data(), bytes.size()), frame);
    }
    explicit ReadFrame(Bytes raw) : bytes(std::move(raw)) {
        readAx25Frame(ByteReader(bytes.data(), bytes.size()), frame);
    }
};

constexpr int64_t Second = 1'000'000;
constexpr int64_t T0 = 1'700'000'000LL * Second;

TEST(HeardStations, AStationsPathDestinationAndCountsFollowItsLastFrame) {
    auto heard = std::make_unique<HeardStations>();
    ReadFrame first(ax25::ui("DL1ABC-7", "APRS", 0xF0, "hallo", {"DB0ABC*", "WIDE2-1"}), 0x10);
    ReadFrame second(ax25::ui("DL1ABC-7", "CQ", 0xF0, "nochmal"));
    heard->heard(first.frame, T0, nullptr);
    heard->heard(second.frame, T0 + 5 * Second, nullptr);

    ASSERT_EQ(heard->count(), 1);
    const HeardStation* s = heard->find("DL1ABC-7");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frames, 2u);
    EXPECT_EQ(s->bytes, first.frame.length + second.frame.length);
    EXPECT_EQ(s->firstHeard, T0);
    EXPECT_EQ(s->lastHeard, T0 + 5 * Second);
    EXPECT_EQ(s->destination.view(), "CQ");
    EXPECT_EQ(s->pathCount, 0);  // the last frame came direct

    heard->heard(first.frame, T0 + 6 * Second, nullptr);
    s = heard->find("DL1ABC-7");
    ASSERT_EQ(s->pathCount, 2);
    EXPECT_EQ(s->path[0].view(), "DB0ABC");
    EXPECT_EQ(s->path[1].view(), "WIDE2-1");
    EXPECT_EQ(s->repeated, 0x01);  // DB0ABC repeated it, WIDE2-1 not yet
    EXPECT_EQ(s->port, 1);
    EXPECT_EQ(s->destination.view(), "APRS");
}

TEST(HeardStations, APositionReportGivesPositionSymbolCommentAndPacket) {
    auto heard = std::make_unique<HeardStations>();
    const std::string packet = "!5230.00N/01324.00E-Station <script>alert(1)</script>";
    ReadFrame f(ax25::ui("DL2XYZ", "APRS", 0xF0, packet));
    AprsRecord record;
    ASSERT_TRUE(parseAprs(f.frame.info, "APRS", record));
    heard->heard(f.frame, T0, &record);
    const HeardStation* s = heard->find("DL2XYZ");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->hasPosition);
    EXPECT_EQ(s->latitude, 52 * 600000 + 30 * 10000);
    EXPECT_EQ(s->longitude, 13 * 600000 + 24 * 10000);
    EXPECT_EQ(s->symbolTable, '/');
    EXPECT_EQ(s->symbolCode, '-');
    EXPECT_EQ(s->commentView(), "Station <script>alert(1)</script>");
    EXPECT_EQ(s->packetView(), packet);

    // An object report names something else: the packet is kept, the
    // station's own position stays.
    const std::string object = ";LEADER   *092345z4903.50N/07201.75W>Objekt";
    ReadFrame o(ax25::ui("DL2XYZ", "APRS", 0xF0, object));
    ASSERT_TRUE(parseAprs(o.frame.info, "APRS", record));
    heard->heard(o.frame, T0 + Second, &record);
    s = heard->find("DL2XYZ");
    EXPECT_EQ(s->latitude, 52 * 600000 + 30 * 10000);
    EXPECT_EQ(s->packetView(), object);
}

TEST(HeardStations, AtMostAThousandAreKeptAndTheLeastRecentlyHeardGoes) {
    auto heard = std::make_unique<HeardStations>();
    auto call = [](int i) {
        return "D" + std::to_string(i / 100) + "X" + std::string(1, static_cast<char>('A' + i % 26)) +
               std::to_string(i % 100 / 26);
    };
    for (int i = 0; i < MaxHeardStations; ++i) {
        ReadFrame f(ax25::ui(call(i), "CQ", 0xF0, "x"));
        ASSERT_TRUE(f.frame.whole()) << call(i);
        heard->heard(f.frame, T0 + i, nullptr);
    }
    ASSERT_EQ(heard->count(), MaxHeardStations);
    // Station 0 is heard again: station 1 is now the least recently heard.
    ReadFrame again(ax25::ui(call(0), "CQ", 0xF0, "x"));
    heard->heard(again.frame, T0 + 5000, nullptr);
    ReadFrame newcomer(ax25::ui("DL9NEW", "CQ", 0xF0, "x"));
    heard->heard(newcomer.frame, T0 + 5001, nullptr);
    EXPECT_EQ(heard->count(), MaxHeardStations);
    EXPECT_NE(heard->find("DL9NEW"), nullptr);
    EXPECT_NE(heard->find(call(0)), nullptr);
    EXPECT_EQ(heard->find(call(1)), nullptr);
    EXPECT_NE(heard->find(call(2)), nullptr);
    // Every remaining station is still found under its own call.
    int found = 0;
    for (int i = 0; i < heard->count(); ++i)
        if (heard->find(heard->at(i).call.view()) == &heard->at(i)) ++found;
    EXPECT_EQ(found, MaxHeardStations);
}

TEST(ChannelLoad, MinutesCountFramesBytesDamageAndAirtimeAndForgetAfterADay) {
    auto load = std::make_unique<ChannelLoad>();
    const int64_t minute = T0 / (60 * Second);
    load->add(T0, 96, false, 1200);
    load->add(T0 + 10 * Second, 46, true, 1200);
    const LoadMinute m = load->at(minute);
    EXPECT_EQ(m.frames, 2u);
    EXPECT_EQ(m.damaged, 1u);
    EXPECT_EQ(m.bytes, 142u);
    // (96 + 4) * 8 bits at 1200 baud = 666 ms, (46 + 4) * 8 = 333 ms.
    EXPECT_EQ(m.airMicros, 666'666u + 333'333u);
    EXPECT_EQ(airtimeMicros(96, 9600), 83'333u);

    // A day later the minute's place is used again; the old counts are gone.
    load->add(T0 + 24 * 3600 * Second, 10, false, 1200);
    EXPECT_EQ(load->at(minute).frames, 0u);
    EXPECT_EQ(load->at(minute + 24 * 60).frames, 1u);
    // A frame older than the day kept is not counted.
    load->add(T0 - 60 * Second, 10, false, 1200);
    EXPECT_EQ(load->at(minute - 1).frames, 0u);
}

TEST(WebPublisher, CountsEveryFrameByPortAndKindAndTheLoadAtThePortsBitRate) {
    WebOptions options;
    options.airBaud[1] = 9600;
    auto pub = std::make_unique<WebPublisher>(options, T0);
    ax25::Frame iFrame = ax25::command("DL1ABC", "DB0XYZ", ax25::ctlI(0, 0));
    iFrame.pid = 0xF0;
    iFrame.info = ax25::toBytes("hallo");
    ReadFrame i(iFrame, 0x00);
    ReadFrame ui(ax25::ui("DL1ABC", "CQ", 0xF0, "text"), 0x10);
    ReadFrame rr(ax25::response("DB0XYZ", "DL1ABC", ax25::ctlRR(1)), 0x00);
    ReadFrame sabm(ax25::command("DL1ABC", "DB0XYZ", ax25::ctlSABM()), 0x00);
    ReadFrame cut(Bytes{0x00, 0x88, 0x8A});
    ReadFrame kissCommand(Bytes{0x01, 0x20});
    for (const ReadFrame* f : {&i, &ui, &rr, &sabm, &cut, &kissCommand}) {
        pub->frameArrived(f->frame, T0);
        pub->frameShown();
    }
    const WebTables& t = pub->tables();
    EXPECT_EQ(t.frames, 5u);  // the KISS command is no frame from the air
    const auto at = [](FrameClass c) { return static_cast<std::size_t>(c); };
    EXPECT_EQ(t.ports[0].frames[at(FrameClass::I)], 1u);
    EXPECT_EQ(t.ports[1].frames[at(FrameClass::UI)], 1u);
    EXPECT_EQ(t.ports[1].bytes[at(FrameClass::UI)], ui.frame.length);
    EXPECT_EQ(t.ports[0].frames[at(FrameClass::S)], 1u);
    EXPECT_EQ(t.ports[0].frames[at(FrameClass::U)], 1u);
    EXPECT_EQ(t.ports[0].frames[at(FrameClass::Damaged)], 1u);
    const LoadMinute m = t.load.at(T0 / (60 * Second));
    EXPECT_EQ(m.frames, 5u);
    EXPECT_EQ(m.damaged, 1u);
    EXPECT_EQ(m.airMicros, airtimeMicros(i.frame.length, 1200) + airtimeMicros(ui.frame.length, 9600) +
                               airtimeMicros(rr.frame.length, 1200) + airtimeMicros(sabm.frame.length, 1200) +
                               airtimeMicros(cut.frame.length, 1200));
    // Damaged frames name no station.
    EXPECT_EQ(t.stations.count(), 2);
}

}  // namespace
