#include "serve/web_publisher.h"

#include <cstring>

#include "decoders/aprs.h"
#include "serve/frame_database.h"
#include "serve/mqtt_publisher.h"

namespace {

WebSnapshot::OutputCounters databaseCounters(const FrameDatabase* d) {
    if (!d) return {};
    return {true, d->writing(), d->framesStored(), d->queueDropped(), d->queueSize()};
}

WebSnapshot::OutputCounters mqttCounters(const MqttPublisher* m) {
    if (!m) return {};
    return {true, m->connected(), m->published(), m->queueDropped(), m->queueSize()};
}

FrameClass classOf(const Ax25Frame& f) {
    if (!f.whole()) return FrameClass::Damaged;
    if (f.isInformation()) return FrameClass::I;
    if (f.isUi()) return FrameClass::UI;
    if (f.isSupervisory()) return FrameClass::S;
    return FrameClass::U;
}

constexpr int64_t FullPublishIntervalMs = 10'000;

}  // namespace

WebPublisher::WebPublisher(const WebOptions& options, int64_t startedAt)
    : airBaud_(options.airBaud),
      startedAt_(startedAt),
      tables_(std::make_unique<WebTables>()),
      published_(std::make_unique<WebSnapshot>()) {
    published_->startedAt = startedAt;
}

void WebPublisher::frameArrived(const Ax25Frame& frame, int64_t arrivalMicros, bool taken) {
    sink_.setFrame(++frameCount_);
    if (frame.kind != FrameKind::Data) return;
    WebTables& t = *tables_;
    ++t.frames;
    const std::size_t port = frame.port < KissPorts ? frame.port : 0;
    const std::size_t kind = static_cast<std::size_t>(classOf(frame));
    ++t.ports[port].frames[kind];
    t.ports[port].bytes[kind] += frame.length;
    if (!taken) return;
    t.load.add(arrivalMicros, frame.length, !frame.whole(), airBaud_[port]);
    if (!frame.whole()) return;

    AprsRecord record;
    const bool aprs = parseAprsFrame(frame, record);
    t.stations.heard(frame, arrivalMicros, aprs ? &record : nullptr);
}

void WebPublisher::frameShown() { sink_.setFrame(0); }

bool WebPublisher::readStatus(const WebSources& sources) {
    if (!sources.statusScreen) return false;
    const TextScreen& screen = *sources.statusScreen;
    const int top = screen.windowTop(Window::Status);
    bool changed = false;
    for (int r = 0; r < WebStatusRows; ++r) {
        StatusRow& row = status_[static_cast<std::size_t>(r)];
        for (int c = 0; c < 79; ++c) {
            const Cell& cell = screen.cell(top + r, c + 1);
            const std::size_t k = static_cast<std::size_t>(c);
            if (row.ch[k] != cell.ch || row.attr[k] != cell.attr) changed = true;
            row.ch[k] = cell.ch;
            row.attr[k] = cell.attr;
        }
    }
    return changed;
}

void WebPublisher::publish(const WebSources& sources, int64_t nowMicros, int64_t monotonicMs) {
    lastPublishMs_ = monotonicMs;
    const bool statusChanged = readStatus(sources);
    const WebSnapshot::OutputCounters database = databaseCounters(sources.database);
    const WebSnapshot::OutputCounters mqtt = mqttCounters(sources.mqtt);
    const bool changed = statusChanged || tables_->frames != publishedFrames_ ||
                         sources.linkUp != publishedLinkUp_ ||
                         sources.linkGeneration != publishedGeneration_ || database != published_->database ||
                         mqtt != published_->mqtt;
    if (!changed && monotonicMs - lastFullPublishMs_ < FullPublishIntervalMs) return;
    lastFullPublishMs_ = monotonicMs;
    publishedFrames_ = tables_->frames;
    publishedLinkUp_ = sources.linkUp;
    publishedGeneration_ = sources.linkGeneration;
    std::lock_guard<std::mutex> lock(mutex_);
    fillSnapshot(sources, nowMicros);
    published_->database = database;
    published_->mqtt = mqtt;
    version_.fetch_add(1, std::memory_order_acq_rel);
    if (statusChanged) statusVersion_.fetch_add(1, std::memory_order_acq_rel);
}

// Under the lock: copies only.
void WebPublisher::fillSnapshot(const WebSources& sources, int64_t nowMicros) {
    WebSnapshot& s = *published_;
    s.version = version_.load(std::memory_order_relaxed) + 1;
    s.publishedAt = nowMicros;
    s.startedAt = startedAt_;
    s.status = status_;
    s.protocolCounters = sources.display.ProtocolCounters;
    s.linkUp = sources.linkUp;
    s.linkReconnects = sources.linkGeneration > 1 ? sources.linkGeneration - 1 : 0;
    s.openSpyCount = sources.spy.openSpyCount;
    s.broadcastFrames = sources.mail.broadcastFrameCount;
    s.broadcastMails = sources.mail.broadcastMailCount;
    s.broadcastGivenUp = sources.mail.broadcastGivenUp;
    s.bulletinsStarted = sources.spy.bulletinsStarted;
    s.bulletinsMailed = sources.spy.bulletinsMailed;
    s.mailsNotStored = sources.mail.mailsNotStored;
    s.spyBytesLost = sources.spy.files.droppedBytes;
    s.idxHtml = sources.settings.IdxHTML;
    s.connectionCount = 0;
    for (int slot = 1; slot <= ConnectionSlots; ++slot) {
        const Connection& c = sources.spy.connections.slot(slot);
        if (c.connectionId == 0) continue;
        ConnectionRow& row = s.connections[s.connectionCount++];
        row.slot = static_cast<uint8_t>(slot);
        row.id = c.connectionId;
        row.firstSource = c.firstSource;
        row.firstDestination = c.firstDestination;
        row.spyFileName = c.spyFileName;
        row.fileWritten = c.fileReady;
        for (std::size_t d = 0; d < 2; ++d) {
            const DirectionState& from = c.directions[d];
            row.directions[d] = ConnectionRow::Direction{from.netBytes, from.grossBytes, from.netFrames,
                                                         from.grossFrames, from.lost};
        }
    }
    s.tables = *tables_;
}

bool WebPublisher::copySnapshot(WebSnapshot& out) const {
    if (out.version != 0 && out.version == version()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    out = *published_;
    return true;
}

void WebPublisher::copyStatus(std::array<StatusRow, WebStatusRows>& out, uint64_t& version) const {
    std::lock_guard<std::mutex> lock(mutex_);
    version = statusVersion_.load(std::memory_order_acquire);
    out = published_->status;
}
