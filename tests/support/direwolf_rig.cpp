#include "support/direwolf_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "support/shell.h"

namespace {

constexpr int SampleRate = 48000;
// A transmission ends when its FIFO has been silent this long.
constexpr int64_t TransmissionEndMs = 30;
// Silence after each transmission: 50 ms of 16-bit samples.
const std::string Silence(SampleRate / 20 * 2, '\0');

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void le16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void le32(std::string& s, uint32_t v) {
    le16(s, static_cast<uint16_t>(v & 0xFFFF));
    le16(s, static_cast<uint16_t>(v >> 16));
}

// A WAV file of 16-bit mono samples, as atest reads them.
std::string wavOf(const std::string& samples) {
    std::string w = "RIFF";
    le32(w, static_cast<uint32_t>(36 + samples.size()));
    w += "WAVEfmt ";
    le32(w, 16);
    le16(w, 1);  // PCM
    le16(w, 1);  // mono
    le32(w, SampleRate);
    le32(w, SampleRate * 2);
    le16(w, 2);
    le16(w, 16);
    w += "data";
    le32(w, static_cast<uint32_t>(samples.size()));
    return w + samples;
}

std::string configOf(const std::string& call, const std::string& audioOut, int agwPort, int kissPort,
                     const std::string& more) {
    std::ostringstream c;
    c << "ADEVICE stdin " << audioOut << "\nARATE " << SampleRate << "\nCHANNEL 0\nMYCALL " << call
      << "\nMODEM 9600\nFULLDUP ON\nTXDELAY 5\nTXTAIL 2\nDWAIT 0\nSLOTTIME 1\nPERSIST 255\nAGWPORT "
      << agwPort << "\nKISSPORT " << kissPort << "\n"
      << more << "\n";
    return c.str();
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A connection to the port on the loopback address, tried until the time is
// up; -1 then.
int connectTo(int port, int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
        ::close(fd);
        if (nowMs() >= end) return -1;
        ::usleep(20000);
    }
}

bool acceptsConnections(int port) {
    const int fd = connectTo(port, 0);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace

int freeTcpPort() {
    // Dire Wolf takes port numbers from 1024 to 49151 only, so the
    // system's choice (often above) will not do: one from 20000 up that
    // can be bound now, starting at a place of this process's own.
    static int next = 20000 + static_cast<int>(::getpid() % 1000) * 20;
    for (int tries = 0; tries < 20000; ++tries, ++next) {
        if (next > 49151) next = 20000;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(next);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) return next++;
    }
    return 0;
}

DireWolfRig::DireWolfRig(const std::string& dir, const Station& a, const Station& b) : dir_(dir) {
    ::signal(SIGPIPE, SIG_IGN);
    agw_[0] = freeTcpPort();
    agw_[1] = freeTcpPort();
    kiss_ = freeTcpPort();
    const char* names[] = {"a", "b"};
    const Station* stations[] = {&a, &b};
    for (int s = 0; s < 2; ++s) {
        const std::string fifo = dir_ + "/" + names[s] + ".fifo";
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            error_ = "cannot make " + fifo;
            return;
        }
        // Opened before the station, whose ALSA device opens it for writing.
        fifo_[s] = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::ofstream(dir_ + "/" + names[s] + ".conf") << configOf(
            stations[s]->call, std::string("file:") + names[s] + ".fifo", agw_[s], 0, stations[s]->config);
    }
    std::ofstream(dir_ + "/m.conf") << configOf("N0CALL", "null", 0, kiss_, "");
    startProcess(0, "a");
    startProcess(1, "b");
    startProcess(2, "m");
    const int ports[] = {agw_[0], agw_[1], kiss_};
    for (int k = 0; k < 3 && error_.empty(); ++k) {
        const int64_t end = nowMs() + 10000;
        while (!acceptsConnections(ports[k]) && nowMs() < end) ::usleep(20000);
        if (!acceptsConnections(ports[k]))
            error_ = "Dire Wolf does not listen on port " + std::to_string(ports[k]);
    }
    if (error_.empty()) pump_ = std::thread([this] { pump(); });
}

DireWolfRig::~DireWolfRig() {
    stop_ = true;
    if (pump_.joinable()) pump_.join();
    for (int k = 0; k < 3; ++k) {
        if (stdin_[k] >= 0) ::close(stdin_[k]);
        if (pid_[k] <= 0) continue;
        ::kill(pid_[k], SIGTERM);
        int status = 0;
        const int64_t end = nowMs() + 3000;
        while (::waitpid(pid_[k], &status, WNOHANG) == 0) {
            if (nowMs() > end) {
                ::kill(pid_[k], SIGKILL);
                ::waitpid(pid_[k], &status, 0);
                break;
            }
            ::usleep(10000);
        }
    }
    for (int fd : fifo_)
        if (fd >= 0) ::close(fd);
}

void DireWolfRig::startProcess(int index, const std::string& name) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    const std::string log = dir_ + "/" + name + ".log";
    const std::string config = name + ".conf";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        ::setsid();
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in[0], 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execlp("direwolf", "direwolf", "-c", config.c_str(), "-t", "0", "-q", "hd",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    pid_[index] = pid;
    stdin_[index] = in[1];
    if (pid < 0) error_ = "cannot start direwolf";
}

void DireWolfRig::pump() {
    std::string audio[2];
    int64_t last[2] = {0, 0};
    char block[65536];
    while (!stop_) {
        pollfd fds[2];
        int n = 0;
        int station[2];
        for (int s = 0; s < 2; ++s) {
            if (fifo_[s] < 0) continue;
            fds[n] = pollfd{fifo_[s], POLLIN, 0};
            station[n++] = s;
        }
        ::poll(fds, static_cast<nfds_t>(n), 10);
        const int64_t now = nowMs();
        for (int k = 0; k < n; ++k) {
            if (!fds[k].revents) continue;
            const int s = station[k];
            const ssize_t got = ::read(fifo_[s], block, sizeof block);
            if (got > 0) {
                audio[s].append(block, static_cast<std::size_t>(got));
                last[s] = now;
                lastTransmissionMs_ = now;
            } else if (got == 0) {
                // The station has gone.
                ::close(fifo_[s]);
                fifo_[s] = -1;
            }
        }
        for (int s = 0; s < 2; ++s) {
            if (audio[s].empty() || now - last[s] < TransmissionEndMs) continue;
            carry(s, audio[s]);
            audio[s].clear();
        }
    }
}

void DireWolfRig::carry(int station, const std::string& audio) {
    bool toPeer = true, toListener = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
            if (rule->station != station || !carries(audio, rule->text)) continue;
            (rule->target == Target::Peer ? toPeer : toListener) = false;
            rules_.erase(rule);
            break;
        }
    }
    if (toPeer) writeAll(stdin_[1 - station], audio + Silence);
    if (toListener) writeAll(stdin_[2], audio + Silence);
    ++count_[station];
    lastTransmissionMs_ = nowMs();
}

bool DireWolfRig::carries(const std::string& audio, const std::string& text) {
    const std::string wav = dir_ + "/check.wav";
    std::ofstream(wav, std::ios::binary) << wavOf(audio + Silence);
    return shell("atest -B 9600 " + wav + " 2>/dev/null").output.find(text) != std::string::npos;
}

void DireWolfRig::withhold(int station, Target target, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(Rule{station, target, text});
}

bool DireWolfRig::allWithheld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rules_.empty();
}

bool DireWolfRig::waitQuiet(int quietMs, int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    while (nowMs() - lastTransmissionMs_ < quietMs) {
        if (nowMs() > end) return false;
        ::usleep(10000);
    }
    return true;
}

std::string DireWolfRig::logs() const {
    std::string all;
    for (const char* name : {"a", "b", "m"}) {
        std::ifstream in(dir_ + "/" + name + ".log");
        std::stringstream s;
        s << in.rdbuf();
        all += std::string("--- ") + name + ".log\n" + s.str();
    }
    return all;
}

KissRecorder::KissRecorder(int port) : fd_(connectTo(port, 5000)) {
    reader_ = std::thread([this] {
        char block[4096];
        while (!stop_ && fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(fd_, block, sizeof block);
            if (n <= 0) break;
            bytes_.append(block, static_cast<std::size_t>(n));
        }
    });
}

KissRecorder::~KissRecorder() {
    stop();
    if (fd_ >= 0) ::close(fd_);
}

std::string KissRecorder::stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    return bytes_;
}

// --- AGW ---------------------------------------------------------------------

namespace {

constexpr std::size_t AgwHeader = 36;

std::string callField(const std::string& call) {
    std::string f = call.substr(0, 9);
    f.resize(10, '\0');
    return f;
}

std::string callOf(const std::string& header, std::size_t at) {
    std::string c = header.substr(at, 10);
    return c.substr(0, c.find('\0'));
}

}  // namespace

AgwClient::AgwClient(int port) : fd_(connectTo(port, 5000)) {}

AgwClient::~AgwClient() {
    if (fd_ >= 0) ::close(fd_);
}

void AgwClient::put(char kind, const std::string& from, const std::string& to, const std::string& data,
                    uint8_t pid) {
    std::string h(8, '\0');
    h[4] = kind;
    h[6] = static_cast<char>(pid);
    h += callField(from) + callField(to);
    le32(h, static_cast<uint32_t>(data.size()));
    le32(h, 0);
    writeAll(fd_, h + data);
}

void AgwClient::registerCall(const std::string& call) { put('X', call, "", "", 0); }
void AgwClient::connect(const std::string& from, const std::string& to) { put('C', from, to, "", 0); }
void AgwClient::send(const std::string& from, const std::string& to, const std::string& text) {
    put('D', from, to, text, 0xF0);
}
void AgwClient::disconnect(const std::string& from, const std::string& to) { put('d', from, to, "", 0); }

bool AgwClient::readSome(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char block[4096];
    const ssize_t n = ::read(fd_, block, sizeof block);
    if (n <= 0) return false;
    buffer_.append(block, static_cast<std::size_t>(n));
    while (buffer_.size() >= AgwHeader) {
        const auto length = static_cast<std::size_t>(
            static_cast<uint8_t>(buffer_[28]) | static_cast<uint8_t>(buffer_[29]) << 8 |
            static_cast<uint8_t>(buffer_[30]) << 16 |
            static_cast<uint32_t>(static_cast<uint8_t>(buffer_[31])) << 24);
        if (buffer_.size() < AgwHeader + length) break;
        frames_.push_back(
            Frame{buffer_[4], callOf(buffer_, 8), callOf(buffer_, 18), buffer_.substr(AgwHeader, length)});
        buffer_.erase(0, AgwHeader + length);
    }
    return true;
}

bool AgwClient::waitFor(const std::function<bool(const Frame&)>& accept, int timeoutMs, Frame* got) {
    const int64_t end = nowMs() + timeoutMs;
    for (std::size_t seen = 0;;) {
        for (; seen < frames_.size(); ++seen) {
            if (!accept(frames_[seen])) continue;
            if (got) *got = frames_[seen];
            frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(seen));
            return true;
        }
        const int64_t left = end - nowMs();
        if (left <= 0 || fd_ < 0) return false;
        readSome(static_cast<int>(left));
    }
}

bool AgwClient::waitForData(const std::string& from, const std::string& to, const std::string& text,
                            int timeoutMs) {
    return waitFor(
        [&](const Frame& f) { return f.kind == 'D' && f.from == from && f.to == to && f.data == text; },
        timeoutMs);
}
