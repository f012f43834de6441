#include "serve/heard_stations.h"

#include <cstring>

namespace {

Text<9> callText(const Ax25Address& a) {
    char out[9];
    const std::size_t n = a.text(out);
    return Text<9>(std::string_view(out, n));
}

}  // namespace

bool ownPosition(const AprsRecord& r) {
    return r.thirdPartyCount == 0 && r.position.state == AprsField::Valid &&
           (r.kind == AprsKind::Position || r.kind == AprsKind::MicE || r.kind == AprsKind::Weather);
}

void HeardStations::clear() {
    count_ = 0;
    order_ = 0;
    heads_.fill(-1);
    next_.fill(-1);
}

uint32_t HeardStations::hashOf(std::string_view call) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (char c : call) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

int16_t HeardStations::indexOf(std::string_view call, uint32_t hash) const {
    for (int16_t i = heads_[hash % Buckets]; i >= 0; i = next_[static_cast<std::size_t>(i)]) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (hash_[k] == hash && stations_[k].call.view() == call) return i;
    }
    return -1;
}

const HeardStation* HeardStations::find(std::string_view call) const {
    const int16_t i = indexOf(call, hashOf(call));
    return i < 0 ? nullptr : &stations_[static_cast<std::size_t>(i)];
}

void HeardStations::unlink(int16_t index) {
    const std::size_t k = static_cast<std::size_t>(index);
    int16_t* link = &heads_[hash_[k] % Buckets];
    while (*link >= 0 && *link != index) link = &next_[static_cast<std::size_t>(*link)];
    if (*link == index) *link = next_[k];
    next_[k] = -1;
}

// A place for a station not yet in the table: the next free one, or that of
// the least recently heard station.
int16_t HeardStations::take(std::string_view call, uint32_t hash) {
    int16_t index;
    if (count_ < MaxHeardStations) {
        index = static_cast<int16_t>(count_++);
    } else {
        index = 0;
        for (int i = 1; i < MaxHeardStations; ++i)
            if (stations_[static_cast<std::size_t>(i)].heardOrder <
                stations_[static_cast<std::size_t>(index)].heardOrder)
                index = static_cast<int16_t>(i);
        unlink(index);
    }
    const std::size_t k = static_cast<std::size_t>(index);
    HeardStation& s = stations_[k];
    s = HeardStation{};
    s.call = call;
    hash_[k] = hash;
    next_[k] = heads_[hash % Buckets];
    heads_[hash % Buckets] = index;
    return index;
}

void HeardStations::heard(const Ax25Frame& frame, int64_t arrival, const AprsRecord* aprs) {
    const Text<9> call = callText(frame.source);
    const uint32_t hash = hashOf(call.view());
    int16_t index = indexOf(call.view(), hash);
    if (index < 0) index = take(call.view(), hash);
    HeardStation& s = stations_[static_cast<std::size_t>(index)];
    if (s.frames == 0) s.firstHeard = arrival;
    s.lastHeard = arrival;
    s.heardOrder = ++order_;
    ++s.frames;
    s.bytes += frame.length;
    s.destination = callText(frame.destination);
    s.port = frame.port;
    s.pathCount = frame.digipeaterCount;
    s.repeated = 0;
    for (uint8_t d = 0; d < frame.digipeaterCount; ++d) {
        s.path[d] = callText(frame.digipeaters[d]);
        if (frame.digipeaters[d].cBit) s.repeated = static_cast<uint8_t>(s.repeated | (1u << d));
    }
    if (!aprs) return;

    const ByteReader& info = frame.info;
    s.packetLength = static_cast<uint8_t>(info.size() < HeardPacketMax ? info.size() : HeardPacketMax);
    std::memcpy(s.packet.data(), info.data(), s.packetLength);
    if (!ownPosition(*aprs)) return;
    s.hasPosition = true;
    s.latitude = aprs->position.latitude;
    s.longitude = aprs->position.longitude;
    s.symbolTable = aprs->position.symbolTable;
    s.symbolCode = aprs->position.symbolCode;
    s.positionHeard = arrival;
    const AprsSpan text = aprs->text;
    const std::size_t room = s.comment.size();
    std::size_t n = 0;
    if (text.offset < info.size()) {
        n = info.size() - text.offset < text.length ? info.size() - text.offset : text.length;
        if (n > room) n = room;
        std::memcpy(s.comment.data(), info.data() + text.offset, n);
    }
    s.commentLength = static_cast<uint8_t>(n);
}
