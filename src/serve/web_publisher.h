// The receive loop's side of the web view. The loop tells it of every frame
// as it arrives (counts by port and kind, the stations heard, the channel's
// load) and asks it once a second to publish: the counters and tables are
// copied into the published snapshot under its lock, held for that copy
// only. The traffic window's lines go into the line ring through the sink.
// Nothing here waits for the server or allocates once it is made.
//
// The server reads through the same object: its own copy of the snapshot
// (taken under the lock when a newer one is there), the status rows, and
// the line ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "config/settings.h"
#include "decoders/ax25_raw.h"
#include "display/dispatcher.h"
#include "mail/mail_state.h"
#include "platform/text_screen.h"
#include "serve/line_ring.h"
#include "serve/web_lines.h"
#include "serve/web_options.h"
#include "serve/web_snapshot.h"
#include "spy/spy_state.h"

class FrameDatabase;
class MqttPublisher;

// What a publication reads, all owned by the receive loop.
struct WebSources {
    const Settings& settings;
    const DisplayState& display;
    const SpyState& spy;
    const MailState& mail;
    bool linkUp = false;
    uint32_t linkGeneration = 0;  // grows with every (re)opened link
    // A screen whose status window shows status page 1, or null.
    const TextScreen* statusScreen = nullptr;
    // The frame database and MQTT, when the run has them.
    const FrameDatabase* database = nullptr;
    const MqttPublisher* mqtt = nullptr;
};

class WebPublisher {
public:
    static constexpr int64_t PublishIntervalMs = 1000;

    // air: the radios' bit rates by KISS port. startedAt: Unix microseconds.
    WebPublisher(const WebOptions& options, int64_t startedAt);
    WebPublisher(const WebPublisher&) = delete;
    WebPublisher& operator=(const WebPublisher&) = delete;

    // --- the receive loop ----------------------------------------------------
    // A frame as read, arrived at `arrivalMicros`; the lines written from
    // now until frameShown() belong to it. Every frame is counted by its
    // port and kind; only one of a port monitored (taken) counts for the
    // channel's load and the stations heard.
    void frameArrived(const Ax25Frame& frame, int64_t arrivalMicros, bool taken = true);
    void frameShown();
    // Whether a publication is due (a second after the last one).
    bool due(int64_t monotonicMs) const { return monotonicMs - lastPublishMs_ >= PublishIntervalMs; }
    // Publishes the snapshot when anything changed since the last one (and
    // at least every ten seconds); nowMicros: Unix microseconds.
    void publish(const WebSources& sources, int64_t nowMicros, int64_t monotonicMs);
    // The sink to put on the screen for the traffic window's lines.
    WebLineSink& lineSink() { return sink_; }

    // --- the server ----------------------------------------------------------
    LineRing& ring() { return ring_; }
    const LineRing& ring() const { return ring_; }
    uint64_t version() const { return version_.load(std::memory_order_acquire); }
    uint64_t statusVersion() const { return statusVersion_.load(std::memory_order_acquire); }
    // Copies the published snapshot into out when out is older; true when
    // it copied.
    bool copySnapshot(WebSnapshot& out) const;
    // The status rows alone (for the live stream).
    void copyStatus(std::array<StatusRow, WebStatusRows>& out, uint64_t& version) const;

    // The loop's own tables (tests).
    const WebTables& tables() const { return *tables_; }

private:
    void fillSnapshot(const WebSources& sources, int64_t nowMicros);
    bool readStatus(const WebSources& sources);

    std::array<uint32_t, KissPorts> airBaud_;
    int64_t startedAt_;
    LineRing ring_;
    WebLineSink sink_{ring_};
    uint64_t frameCount_ = 0;  // every frame told of, for the lines' frame numbers
    std::unique_ptr<WebTables> tables_;
    // What the last publication saw: it is skipped when nothing changed.
    uint64_t publishedFrames_ = 0;
    bool publishedLinkUp_ = false;
    uint32_t publishedGeneration_ = 0;
    std::array<StatusRow, WebStatusRows> status_{};
    int64_t lastPublishMs_ = INT64_MIN / 2;
    int64_t lastFullPublishMs_ = INT64_MIN / 2;

    mutable std::mutex mutex_;
    std::unique_ptr<WebSnapshot> published_;
    std::atomic<uint64_t> version_{0};
    std::atomic<uint64_t> statusVersion_{0};
};
