// A packet-radio channel of real Dire Wolf stations (the soundcard modem
// most stations run) for the tests: two stations whose applications speak
// AGW to them, and a third that only listens and serves what it hears as
// KISS over TCP, to veskterm.
//
// Each station transmits through ALSA's file plugin into a FIFO of its own
// (ADEVICE stdin file:a.fifo: the device name is given relative to the
// rig's directory, since Dire Wolf takes at most 29 characters of it) and
// receives raw audio on its standard input. The rig reads the FIFOs, cuts
// what arrives into transmissions (a pause of 30 ms ends one), and carries
// each to the other station's standard input and, one after the other, to
// the listener's, every one followed by silence: with FULLDUP ON both
// stations may transmit at once, and a mix of the two would collide. The
// modem is G3RUH 9600 bit/s at 48000 samples a second, so that a session
// takes seconds.
//
// A transmission can be withheld from the other station or from the
// listener: the first one that carries a given text, as Dire Wolf's atest
// decodes it, so that what is withheld is certain whatever the timing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP port that is free on the loopback address now, in the range Dire
// Wolf accepts.
int freeTcpPort();

class DireWolfRig {
public:
    struct Station {
        std::string call;    // MYCALL
        std::string config;  // further configuration lines
    };
    enum class Target { Peer, Listener };

    // Starts the stations and the listener in `dir` (which must exist).
    DireWolfRig(const std::string& dir, const Station& a, const Station& b);
    ~DireWolfRig();
    DireWolfRig(const DireWolfRig&) = delete;
    DireWolfRig& operator=(const DireWolfRig&) = delete;

    // Empty when all three run; else what failed.
    const std::string& error() const { return error_; }
    int agwPort(int station) const { return agw_[station]; }
    int kissPort() const { return kiss_; }

    // The first transmission of station 0 or 1 from now on that carries
    // `text` does not reach the target.
    void withhold(int station, Target target, const std::string& text);
    // Every withheld transmission has been met.
    bool allWithheld() const;
    // Waits until no station has transmitted for `quietMs`; false when it
    // is still busy after `timeoutMs`.
    bool waitQuiet(int quietMs, int timeoutMs = 20000);
    // Transmissions carried so far, by station.
    int transmissions(int station) const { return count_[station].load(); }
    // The stations' and the listener's log (their standard output).
    std::string logs() const;

private:
    struct Rule {
        int station;
        Target target;
        std::string text;
    };
    void startProcess(int index, const std::string& name);
    void pump();
    void carry(int station, const std::string& audio);
    bool carries(const std::string& audio, const std::string& text);

    std::string dir_;
    std::string error_;
    int agw_[2] = {0, 0};
    int kiss_ = 0;
    pid_t pid_[3] = {-1, -1, -1};
    int stdin_[3] = {-1, -1, -1};
    int fifo_[2] = {-1, -1};
    std::atomic<int> count_[2] = {0, 0};
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> lastTransmissionMs_{0};
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::thread pump_;
};

// A KISS TCP client that keeps every byte the listener serves.
class KissRecorder {
public:
    explicit KissRecorder(int port);
    ~KissRecorder();
    KissRecorder(const KissRecorder&) = delete;
    KissRecorder& operator=(const KissRecorder&) = delete;
    // The bytes received up to now; the recording ends.
    std::string stop();

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::string bytes_;
    std::thread reader_;
};

// An application on a Dire Wolf station, speaking AGW (the 36-byte header:
// port, kind, PID, callsign from, callsign to, data length) over TCP.
class AgwClient {
public:
    struct Frame {
        char kind = 0;
        std::string from, to;
        std::string data;
    };
    explicit AgwClient(int port);
    ~AgwClient();
    AgwClient(const AgwClient&) = delete;
    AgwClient& operator=(const AgwClient&) = delete;
    bool connected() const { return fd_ >= 0; }

    void registerCall(const std::string& call);                                          // 'X'
    void connect(const std::string& from, const std::string& to);                        // 'C'
    void send(const std::string& from, const std::string& to, const std::string& text);  // 'D', PID F0
    void disconnect(const std::string& from, const std::string& to);                     // 'd'

    // Waits for a frame the predicate accepts; frames it passes over are
    // kept for later waits. False after the time.
    bool waitFor(const std::function<bool(const Frame&)>& accept, int timeoutMs = 20000,
                 Frame* got = nullptr);
    // Data from `from` to `to` holding exactly `text`.
    bool waitForData(const std::string& from, const std::string& to, const std::string& text,
                     int timeoutMs = 20000);

private:
    void put(char kind, const std::string& from, const std::string& to, const std::string& data, uint8_t pid);
    bool readSome(int timeoutMs);

    int fd_ = -1;
    std::string buffer_;
    std::deque<Frame> frames_;
};
