#include "serve/mqtt_publisher.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "decoders/json_line.h"
#include "serve/mosquitto_library.h"
#include "util/helpers.h"
#include "util/json_writer.h"

namespace {

constexpr const char* OfflineStatus = "{\"v\":1,\"state\":\"offline\"}";
constexpr int DrainAtStopMs = 3000;

MqttPublisher* publisherOf(void* object) { return static_cast<MqttPublisher*>(object); }

}  // namespace

bool readMqttPassword(const MqttOptions& options, std::string& password, std::string& error) {
    password.clear();
    if (!options.passwordFile.empty()) {
        std::ifstream in(options.passwordFile, std::ios::binary);
        std::string line;
        if (!in || (!std::getline(in, line) && !in.eof())) {
            error =
                "--mqtt-password-file " + options.passwordFile + ": " + std::strerror(errno ? errno : EIO);
            return false;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        password = line;
        return true;
    }
    if (const char* env = std::getenv(MqttPasswordVariable)) password = env;
    return true;
}

MqttPublisher::MqttPublisher(MqttOptions options, bool aprs, std::string password, std::size_t queueCapacity)
    : options_(std::move(options)),
      aprs_(aprs),
      password_(std::move(password)),
      queue_(queueCapacity),
      block_(new QueuedFrame[FrameBlock]),
      payload_(new char[JsonFrameMax]) {
    base_ = options_.prefix + "/" + options_.station;
    statusTopic_ = base_ + "/status";
    for (int port = 0; port < 16; ++port) frameTopics_[port] = base_ + "/frames/" + std::to_string(port);
}

MqttPublisher::~MqttPublisher() {
    stop();
    if (client_) mosquittoLibrary().destroy(client_);
    if (wake_ >= 0) ::close(wake_);
}

std::string MqttPublisher::brokerText() const {
    const bool v6 = options_.host.find(':') != std::string::npos;
    return std::string(options_.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" : "") + options_.host +
           (v6 ? "]" : "") + ":" + std::to_string(options_.brokerPort());
}

bool MqttPublisher::open(std::string& error) {
    const std::string name = "--mqtt " + brokerText() + ": ";
    std::string why;
    if (!loadMosquittoLibrary(why)) {
        error = name + why;
        return false;
    }
    // The host must be known now; a broker that is not up yet is waited for.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(options_.host.c_str(), nullptr, &hints, &found); rc != 0) {
        error = name + "cannot resolve " + options_.host + ": " + ::gai_strerror(rc);
        return false;
    }
    ::freeaddrinfo(found);

    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        error = name + "eventfd: " + std::strerror(errno);
        return false;
    }
    const MosquittoLibrary& m = mosquittoLibrary();
    m.lib_init();
    const std::string clientId = "veskterm-" + options_.station;
    // A persistent session: the broker keeps what it owes a client id.
    client_ = m.create(clientId.c_str(), false, this);
    if (!client_) {
        error = name + "cannot make an MQTT client: " + std::strerror(errno);
        return false;
    }
    m.int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    int rc = MOSQ_ERR_SUCCESS;
    if (!options_.user.empty())
        rc = m.username_pw_set(client_, options_.user.c_str(),
                               password_.empty() ? nullptr : password_.c_str());
    if (rc == MOSQ_ERR_SUCCESS)
        rc = m.will_set(client_, statusTopic_.c_str(), static_cast<int>(std::strlen(OfflineStatus)),
                        OfflineStatus, 1, true);
    if (rc == MOSQ_ERR_SUCCESS && options_.tls)
        rc = m.tls_set(client_, options_.caFile.empty() ? nullptr : options_.caFile.c_str(),
                       options_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = m.threaded_set(client_, true);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = m.max_inflight_messages_set(client_, static_cast<unsigned>(PublishWindow));
    if (rc != MOSQ_ERR_SUCCESS) {
        error = name + m.strerror(rc);
        return false;
    }
    m.connect_callback_set(client_,
                           [](mosquitto*, void* object, int code) { publisherOf(object)->onConnect(code); });
    m.disconnect_callback_set(
        client_, [](mosquitto*, void* object, int code) { publisherOf(object)->onDisconnect(code); });
    m.publish_callback_set(client_, [](mosquitto*, void* object, int) { publisherOf(object)->onPublish(); });
    // A connection that fails past TCP (TLS) is told only in the log.
    m.log_callback_set(client_, [](mosquitto*, void* object, int level, const char* text) {
        if (level & MOSQ_LOG_ERR) publisherOf(object)->onError(text);
    });
    return true;
}

void MqttPublisher::start() {
    if (!client_ || network_.joinable()) return;
    queue_.setWakeFd(wake_);
    network_ = std::thread([this] { network(); });
}

void MqttPublisher::pause(int ms) {
    std::unique_lock<std::mutex> lock(pauseMutex_);
    pauseCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
}

// libmosquitto's own loop wakes for every message published (a byte through
// a socket pair, read back one a turn, so that a fast publisher keeps it
// spinning); this one polls the connection and a wake-up of its own: frames
// in the queue (armed when the thread has room for them) or the end.
int MqttPublisher::turn(int timeoutMs) {
    const MosquittoLibrary& m = mosquittoLibrary();
    const int fd = m.socket(client_);
    if (fd < 0) return MOSQ_ERR_NO_CONN;
    pollfd p[2] = {{fd, static_cast<short>(POLLIN | (m.want_write(client_) ? POLLOUT : 0)), 0},
                   {wake_, POLLIN, 0}};
    if (::poll(p, 2, timeoutMs) < 0 && errno != EINTR) return MOSQ_ERR_ERRNO;
    if (p[1].revents & POLLIN) {
        uint64_t count = 0;
        if (::read(wake_, &count, sizeof count) < 0) count = 0;
    }
    int rc = MOSQ_ERR_SUCCESS;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) rc = m.loop_read(client_, 1);
    if (rc == MOSQ_ERR_SUCCESS && m.want_write(client_)) {
        // libmosquitto writes each message on its own; corked, they leave
        // in full segments.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        rc = m.loop_write(client_, 1);
        on = 0;
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
    if (rc == MOSQ_ERR_SUCCESS) rc = m.loop_misc(client_);
    return rc;
}

void MqttPublisher::wakeNetwork() {
    const uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
        // Already due to wake (the counter is full): nothing lost.
    }
}

uint64_t MqttPublisher::room() const {
    const uint64_t out = handed_ - done_;
    return out < PublishWindow ? PublishWindow - out : 0;
}

int MqttPublisher::publishWaiting() {
    while (uint64_t space = room()) {
        uint64_t number = queue_.head();
        const std::size_t n = queue_.read(number, block_.get(), space < FrameBlock ? space : FrameBlock);
        if (n == 0) {
            // Woken when a block has come; the turn waits a short while
            // for it.
            if (queue_.armWake(FrameBlock)) return GatherMs;
            continue;
        }
        std::size_t sent = 0;
        while (sent < n && publishFrame(block_[sent])) ++sent;
        queue_.release(number, number + sent);
        // Gone meanwhile: the frame waits for the connection.
        if (sent < n) return 100;
    }
    // The window is full: a turn waits for the broker's acknowledgements.
    return 100;
}

void MqttPublisher::network() {
    const MosquittoLibrary& m = mosquittoLibrary();
    constexpr int FirstDelayMs = 1000, LongestDelayMs = 10'000;
    int delay = FirstDelayMs;
    bool socket = false, tried = false;
    int64_t nextStatus = monotonicMs();
    int64_t drainUntil = 0;
    for (;;) {
        const int64_t now = monotonicMs();
        if (stopping_.load()) {
            if (drainUntil == 0) drainUntil = now + DrainAtStopMs;
            // A broker known to be away is not waited for; one being
            // connected to for the first time is, up to the drain's end.
            if (queue_.size() == 0 || now >= drainUntil || (!connected() && failureShown_.load())) break;
        }
        if (!socket) {
            errno = 0;
            const int rc = tried ? m.reconnect(client_)
                                 : m.connect(client_, options_.host.c_str(), options_.brokerPort(), 60);
            tried = true;
            if (rc != MOSQ_ERR_SUCCESS) {
                if (!failureShown_.exchange(true)) {
                    Str255 line = "MQTT ";
                    appendText(line, brokerText());
                    appendText(line, ": keine Verbindung (");
                    appendText(line, rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : m.strerror(rc));
                    appendText(line, "), neuer Versuch bis alle 10 s");
                    messages_.post(line);
                }
                pause(delay);
                delay = delay * 2 < LongestDelayMs ? delay * 2 : LongestDelayMs;
                continue;
            }
            socket = true;
        }
        const bool wasConnected = connected();
        int timeoutMs = 100;
        if (wasConnected) {
            if (statusDue_ || now >= nextStatus) {
                statusDue_ = false;
                publishStatus("online");
                nextStatus = now + StatusIntervalMs;
            }
            timeoutMs = publishWaiting();
            if (stopping_.load() && queue_.size() == 0) timeoutMs = 0;
        }
        const int rc = turn(timeoutMs);
        if (rc == MOSQ_ERR_SUCCESS) {
            if (connected()) delay = FirstDelayMs;
            continue;
        }
        // Lost, refused, or a TLS handshake that failed: again after a while.
        connected_.store(false);
        if (wasConnected && !failureShown_.exchange(true)) {
            Str255 line = "MQTT ";
            appendText(line, brokerText());
            appendText(line, ": Verbindung verloren, neuer Versuch bis alle 10 s");
            messages_.post(line);
        }
        socket = false;
        pause(delay);
        delay = delay * 2 < LongestDelayMs ? delay * 2 : LongestDelayMs;
    }
    if (!socket) return;
    if (connected()) {
        publishStatus("offline");
        // The last messages out before the connection is closed.
        const int64_t until = monotonicMs() + 2000;
        while (handed_ > done_ && monotonicMs() < until && connected())
            if (turn(50) != MOSQ_ERR_SUCCESS) break;
    }
    m.disconnect(client_);
    for (int i = 0; i < 10 && turn(50) == MOSQ_ERR_SUCCESS; ++i) {
    }
}

void MqttPublisher::stop() {
    if (!network_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        stopping_.store(true);
    }
    pauseCv_.notify_all();
    wakeNetwork();
    network_.join();
    stopped_ = true;
    if (queue_.size() > 0) {
        Str255 line = "MQTT ";
        appendText(line, brokerText());
        appendText(line, ": ");
        appendText(line, std::to_string(queue_.size()));
        appendText(line, " Frames nicht gesendet");
        messages_.post(line);
    }
}

bool MqttPublisher::takeMessage(Str255& line) {
    if (messages_.take(line)) return true;
    Str255 output = "MQTT ";
    appendText(output, brokerText());
    return drops_.take(queue_, output.view(), "es wird wieder gesendet", connected(), stopped_, monotonicMs(),
                       line);
}

void MqttPublisher::onConnect(int rc) {
    if (rc != 0) {
        // Refused: a wrong user or password, or a client id not allowed.
        if (!failureShown_.exchange(true)) {
            Str255 line = "MQTT ";
            appendText(line, brokerText());
            appendText(line, ": Anmeldung abgelehnt: ");
            appendText(line, mosquittoLibrary().connack_string(rc));
            messages_.post(line);
        }
        return;
    }
    // What QoS 0 left with libmosquitto went with the old connection.
    if (options_.qos == 0) done_ = handed_;
    connected_.store(true);
    statusDue_ = true;
    if (failureShown_.exchange(false) || everConnected_.load()) {
        Str255 line = "MQTT ";
        appendText(line, brokerText());
        appendText(line, ": verbunden");
        messages_.post(line);
    }
    everConnected_.store(true);
}

void MqttPublisher::onDisconnect(int rc) {
    const bool was = connected_.exchange(false);
    if (rc == 0 || stopping_.load() || !was || failureShown_.exchange(true)) return;
    Str255 line = "MQTT ";
    appendText(line, brokerText());
    appendText(line, ": Verbindung verloren, neuer Versuch bis alle 10 s");
    messages_.post(line);
}

void MqttPublisher::onError(const char* text) {
    if (connected() || failureShown_.exchange(true)) return;
    Str255 line = "MQTT ";
    appendText(line, brokerText());
    appendText(line, ": keine Verbindung (");
    appendText(line, text ? text : "");
    appendText(line, "), neuer Versuch bis alle 10 s");
    messages_.post(line);
}

void MqttPublisher::onPublish() { ++done_; }

bool MqttPublisher::publishFrame(const QueuedFrame& q) {
    Ax25Frame frame;
    q.read(frame);
    JsonLineOptions options;
    options.time = q.reading.local;
    options.utcOffsetMinutes = q.reading.utcOffsetMinutes;
    options.aprs = aprs_;
    JsonWriter w(payload_.get(), JsonFrameMax);
    writeJsonFrame(w, frame, options);
    if (w.overflowed()) return true;  // no frame of up to 500 bytes makes it so
    const std::string& topic = frameTopics_[frame.port & 0x0F];
    ++handed_;
    const int rc = mosquittoLibrary().publish(client_, nullptr, topic.c_str(), static_cast<int>(w.size()),
                                              payload_.get(), options_.qos, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        --handed_;
        return false;
    }
    published_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void MqttPublisher::publishStatus(const char* state) {
    char text[512];
    JsonWriter w(text, sizeof text);
    w.beginObject();
    w.member("v", JsonFieldsVersion);
    w.member("state", state);
    w.member("station", options_.station);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // As the frames' objects write it: "2024-05-01T12:34:56+02:00".
    LocalTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    char stamp[32];
    w.member("time", std::string_view(stamp, isoTime(t, static_cast<int>(local.tm_gmtoff / 60), stamp)));
    w.member("link", linkUp_.load() ? "up" : "down");
    w.member("frames", framesSeen_.load());
    w.member("published", published_.load());
    w.member("queued", queue_.size());
    w.member("dropped", queue_.dropped());
    w.endObject();
    if (w.overflowed()) return;
    ++handed_;
    if (mosquittoLibrary().publish(client_, nullptr, statusTopic_.c_str(), static_cast<int>(w.size()), text,
                                   1, true) != MOSQ_ERR_SUCCESS)
        --handed_;
}
