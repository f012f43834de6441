// Where the receive loop meets the web view (--http): it tells the
// publisher of every frame as it arrives and when its lines are written,
// and once a second hands it the program's counters and tables, with
// status page 1 drawn on a screen of its own for the status rows.
#pragma once

#include "decoders/ax25_raw.h"
#include "link/host_link.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "serve/web_publisher.h"

struct ProgramState;
class FrameDatabase;
class MqttPublisher;

class WebHooks {
public:
    // database, mqtt: the outputs whose counters the metrics give, or null.
    explicit WebHooks(WebPublisher& publisher, const FrameDatabase* database = nullptr,
                      const MqttPublisher* mqtt = nullptr)
        : publisher_(publisher), database_(database), mqtt_(mqtt) {}

    // taken: the frame is of a port monitored (it goes through the program).
    void frameArrived(const Ax25Frame& frame, const Moment& arrival, bool taken) {
        publisher_.frameArrived(frame, arrival.unixMicros, taken);
    }
    void frameShown() { publisher_.frameShown(); }
    // Publishes when a second has passed since the last time.
    void tick(ProgramState& st, const HostLink& link);

private:
    WebPublisher& publisher_;
    const FrameDatabase* database_;
    const MqttPublisher* mqtt_;
    // Status page 1 is drawn here, never on the program's own screen.
    TextScreen statusScreen_{8};
};
