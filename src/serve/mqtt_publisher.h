// MQTT publishing (--mqtt): each frame the run shows is published as its
// JSON object — the very object --format json writes — to
// PREFIX/STATION/frames/PORT; a status object (link state, counters) is
// retained at PREFIX/STATION/status every 60 s, and the broker keeps the
// last will {"v":1,"state":"offline"} there for a station that goes away.
//
// The receive loop only copies each frame into a bounded queue; one thread
// of the publisher's own makes every call into libmosquitto: it takes the
// frames from the queue, turns them into messages and publishes them, and
// runs libmosquitto's loop, which talks to the broker, connecting and
// reconnecting with back-off up to 10 s (libmosquitto's own loop_start
// thread gives up when the first connection fails, or after a TLS error).
// With one thread no lock of libmosquitto's is ever waited on, and the
// thread needs no wake-up for the messages it hands over itself. While the
// broker is away the frames
// wait in the queue (the oldest dropped and counted beyond its bound); at
// most PublishWindow messages are with libmosquitto at a time, which with
// QoS 1 and a persistent session sends again what the broker did not
// acknowledge.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "serve/frame_queue.h"
#include "serve/message_box.h"
#include "serve/mqtt_options.h"
#include "util/str255.h"

struct mosquitto;

class MqttPublisher {
public:
    static constexpr int StatusIntervalMs = 60'000;
    static constexpr uint64_t PublishWindow = 100;
    // Frames taken out of the queue at a time; while it is empty the thread
    // waits for this many, or a short while, or the broker.
    static constexpr std::size_t FrameBlock = 32;
    static constexpr int GatherMs = 20;

    // aprs: the objects carry the decoded APRS fields (--aprs), as the JSON
    // lines do. password: "" for none.
    MqttPublisher(MqttOptions options, bool aprs, std::string password,
                  std::size_t queueCapacity = FrameQueue::DefaultCapacity);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Loads libmosquitto and sets the client up (client id, session, will,
    // user and password, TLS); false and the reason (for exit 69) when it
    // cannot.
    bool open(std::string& error);
    // Starts the publishing thread, which connects (a broker that is not
    // there yet is tried again).
    void start();
    // Publishes what waits while the broker is there (at most a few
    // seconds), the status "offline", and disconnects.
    void stop();

    // --- the receive loop ----------------------------------------------------
    FrameQueue& queue() { return queue_; }
    bool takeMessage(Str255& line);
    // The link's state and the frames received, for the status object.
    void noteLink(bool up, uint64_t frames) {
        linkUp_.store(up, std::memory_order_relaxed);
        framesSeen_.store(frames, std::memory_order_relaxed);
    }
    bool connected() const { return connected_.load(std::memory_order_relaxed); }

    uint64_t published() const { return published_.load(std::memory_order_relaxed); }
    uint64_t queueDropped() const { return queue_.dropped(); }
    std::size_t queueSize() const { return queue_.size(); }
    // PREFIX/STATION
    const std::string& topicBase() const { return base_; }
    // "mqtt://HOST:PORT"
    std::string brokerText() const;

    // libmosquitto's callbacks (the publishing thread).
    void onConnect(int rc);
    void onDisconnect(int rc);
    void onPublish();
    void onError(const char* text);

private:
    void network();
    // One turn of the connection: waits up to `timeoutMs` for the broker or
    // a wake-up, reads and writes what there is, keeps the connection alive.
    int turn(int timeoutMs);
    // Messages more that may be with libmosquitto.
    uint64_t room() const;
    // Publishes what waits in the queue while there is room; how long the
    // turn after it may wait.
    int publishWaiting();
    void wakeNetwork();
    // Waits `ms`, or less when the program ends.
    void pause(int ms);
    bool publishFrame(const QueuedFrame& q);
    void publishStatus(const char* state);

    MqttOptions options_;
    bool aprs_;
    std::string password_;
    std::string base_;
    std::string statusTopic_;
    FrameQueue queue_;
    MessageBox messages_;
    mosquitto* client_ = nullptr;
    int wake_ = -1;  // eventfd: frames wait in the queue, or the end
    std::thread network_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> everConnected_{false};
    std::atomic<bool> failureShown_{false};
    // The publishing thread's own.
    uint64_t handed_ = 0;  // messages given to libmosquitto
    uint64_t done_ = 0;    // of them sent (QoS 0) or acknowledged (QoS 1)
    bool statusDue_ = false;
    std::atomic<uint64_t> published_{0};
    std::atomic<bool> linkUp_{false};
    std::atomic<uint64_t> framesSeen_{0};
    // What the loop says of dropped frames; the count comes at the end.
    DropReport drops_;
    bool stopped_ = false;
    std::unique_ptr<QueuedFrame[]> block_;
    std::unique_ptr<char[]> payload_;
    std::string frameTopics_[16];  // PREFIX/STATION/frames/PORT for each KISS port
    // The publishing thread waits here before it tries the broker again.
    std::mutex pauseMutex_;
    std::condition_variable pauseCv_;
};

// The password for the broker: the first line of --mqtt-password-file, else
// VESKTERM_MQTT_PASSWORD, else none. False and the reason (exit 66) when the
// file cannot be read.
bool readMqttPassword(const MqttOptions& options, std::string& password, std::string& error);
