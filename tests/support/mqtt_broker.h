// A Mosquitto broker of a test's own (Debian's mosquitto) on a free port of
// 127.0.0.1, with a configuration in the test's directory, and subscribers
// (mosquitto_sub) that write every message they get to a file. The broker
// can be stopped and started again on the same port with its persistence
// file, as a broker that restarts does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/shell.h"

inline uint16_t freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

inline bool acceptsConnections(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MqttBroker {
public:
    // extra: more lines for the listener (TLS files, a password file).
    MqttBroker(const std::string& dir, std::string extra = "") : dir_(dir), port(freeTcpPort()) {
        std::ofstream conf(dir_ + "/mosquitto.conf");
        conf << "listener " << port << " 127.0.0.1\n"
             << (extra.find("password_file") == std::string::npos ? "allow_anonymous true\n" : "") << extra
             << "persistence true\npersistence_location " << dir_ << "/\n"
             << "max_queued_messages 100000\nmax_inflight_messages 100\n"
             // As root the broker would switch to its own user, who may not
             // write the test's directory.
             << (::geteuid() == 0 ? "user root\n" : "") << "pid_file " << dir_
             << "/mosquitto.pid\nlog_dest file " << dir_ << "/mosquitto.log\n";
    }
    ~MqttBroker() { stop(); }

    bool start() {
        if (shell("mosquitto -d -c " + dir_ + "/mosquitto.conf 2>&1").status != 0) return false;
        for (int i = 0; i < 100; ++i) {
            if (acceptsConnections(port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // SIGTERM: the broker saves what it holds and ends.
    void stop() {
        const std::string pid = fileText(dir_ + "/mosquitto.pid");
        if (pid.empty()) return;
        const pid_t p = static_cast<pid_t>(std::stol(pid));
        ::kill(p, SIGTERM);
        for (int i = 0; i < 100 && ::kill(p, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::unlink((dir_ + "/mosquitto.pid").c_str());
    }

    std::string dir_;
    uint16_t port;
};

// mosquitto_sub in the background with a persistent session at QoS 1,
// printing "topic payload" lines into a file as they come.
class MqttSubscriber {
public:
    MqttSubscriber(const std::string& dir, uint16_t port, const std::string& topic,
                   const std::string& extra = "")
        : file(dir + "/messages.txt") {
        const ShellResult r = shell("stdbuf -oL mosquitto_sub -h 127.0.0.1 -p " + std::to_string(port) +
                                    " -t '" + topic + "' -v -q 1 -c -i veskterm-test-subscriber " + extra +
                                    " > " + file + " 2>" + dir + "/sub.err & echo $!");
        pid_ = static_cast<pid_t>(std::atol(r.output.c_str()));
        // Subscribed once the broker has the session.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    ~MqttSubscriber() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    std::string messages() const { return fileText(file); }

    std::string file;

private:
    pid_t pid_ = 0;
};
