// MQTT publishing through the real program against a real broker (Debian's
// mosquitto, started by each test on a free port with a configuration of its
// own) and a real subscriber (mosquitto_sub): every message is the frame's
// JSON line, a broker away at start and restarted mid-stream loses nothing
// with QoS 1 and a persistent session, a password from the environment and
// TLS with a test CA (made with openssl) work, a wrong password is one
// clear line, and each stop signal ends the program with what waited
// written to the frame database and published.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ax25_builder.h"
#include "support/channel_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/kiss_server.h"
#include "support/mqtt_broker.h"
#include "support/program_output.h"
#include "support/requirement.h"
#include "support/shell.h"

namespace {

using ax25::Bytes;

const bool SigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
const std::string Sample = std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss";

bool haveMosquitto() { return haveTool("mosquitto") && haveTool("mosquitto_sub"); }

Bytes textFrame(const std::string& from, const std::string& text) {
    return ax25::kissFrame(ax25::kissPayload(ax25::frameBytes(ax25::ui(from, "CQ", 0xF0, text))));
}

// Waits until `done` holds or the time is up.
template <class Done>
bool waitUntil(Done done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(Mqtt, EveryMessageIsTheJsonLineOfItsFrameAndTheStatusEndsOffline) {
    REQUIRE_OR_SKIP(haveMosquitto(), "mosquitto and mosquitto_sub (packages mosquitto, mosquitto-clients)");
    TempDir dir;
    MqttBroker broker(dir.path());
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub(dir.path(), broker.port, "vk/+/frames/#");

    Child run({"--file", Sample, "--format", "json", "--aprs", "--no-store", "--dir", dir.path(), "--mqtt",
               "mqtt://127.0.0.1:" + std::to_string(broker.port) + "/vk", "--station", "DL0TST", "--mqtt-qos",
               "1"});
    ASSERT_EQ(run.wait(30000), 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), ax25::kissPayloadsOfFile(Sample).size());
    ASSERT_TRUE(waitUntil([&] { return linesOf(sub.messages()).size() >= lines.size(); }, 10000));

    const std::vector<std::string> messages = linesOf(sub.messages());
    ASSERT_EQ(messages.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int port = nlohmann::json::parse(lines[i]).at("port").get<int>();
        ASSERT_EQ(messages[i], "vk/DL0TST/frames/" + std::to_string(port) + " " + lines[i])
            << "message " << i;
    }

    // The status is retained: a subscriber that comes later reads it.
    const ShellResult status = shell("mosquitto_sub -h 127.0.0.1 -p " + std::to_string(broker.port) +
                                     " -t vk/DL0TST/status -C 1 -W 5");
    EXPECT_NE(status.output.find("\"state\":\"offline\""), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("\"published\":" + std::to_string(lines.size())), std::string::npos)
        << status.output;
}

TEST(Mqtt, ABrokerAwayAtStartAndRestartedMidStreamLosesNothingWithQos1) {
    REQUIRE_OR_SKIP(haveMosquitto(), "mosquitto and mosquitto_sub (packages mosquitto, mosquitto-clients)");
    TempDir dir;
    MqttBroker broker(dir.path());
    ASSERT_TRUE(broker.start());
    // The subscriber's persistent session is known to the broker before it goes.
    MqttSubscriber sub(dir.path(), broker.port, "vk/+/frames/#");
    broker.stop();

    KissServer modem;
    Child program({"--tcp", "127.0.0.1:" + std::to_string(modem.port), "--plain", "--no-store", "--dir",
                   dir.path(), "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port) + "/vk",
                   "--station", "DL0TST", "--mqtt-qos", "1"});
    const int link = modem.accept(10000);
    ASSERT_GE(link, 0);
    ASSERT_TRUE(program.waitFor(": keine Verbindung (", 10000)) << program.out;

    constexpr int Frames = 600;
    auto sendRange = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            ASSERT_TRUE(channel::writeAll(link, textFrame("DL1ABC", "frame " + std::to_string(i) + ".")));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    sendRange(0, 200);  // while the broker is away from the start
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(program.waitFor(": verbunden", 15000));
    sendRange(200, 400);
    broker.stop();  // gone mid-stream
    ASSERT_FALSE(acceptsConnections(broker.port));
    sendRange(400, 500);
    ASSERT_TRUE(broker.start());
    sendRange(500, Frames);

    auto missing = [&] {
        const std::string got = sub.messages();
        std::vector<int> lost;
        for (int i = 0; i < Frames; ++i)
            if (got.find("\"info\":\"frame " + std::to_string(i) + ".\"") == std::string::npos)
                lost.push_back(i);
        return lost;
    };
    waitUntil([&] { return missing().empty(); }, 30000);
    const std::vector<int> lost = missing();
    EXPECT_TRUE(lost.empty()) << lost.size() << " messages lost, the first " << lost.front();

    // One line when the broker was away at start, one when it went; the
    // monitor showed every frame meanwhile.
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(15000), 0);
    EXPECT_EQ(countOf(program.out, ": keine Verbindung ("), 1u) << program.out;
    EXPECT_EQ(countOf(program.out, ": Verbindung verloren"), 1u) << program.out;
    EXPECT_EQ(countOf(program.out, "frame 599."), 1u);
    ::close(link);
}

TEST(Mqtt, EachStopSignalWritesAndPublishesWhatWaitsThroughTheExitChain) {
    REQUIRE_OR_SKIP(
        haveMosquitto() && haveTool("sqlite3"),
        "mosquitto, mosquitto_sub and the sqlite3 shell (packages mosquitto, mosquitto-clients, sqlite3)");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        MqttBroker broker(dir.path());
        ASSERT_TRUE(broker.start());
        MqttSubscriber sub(dir.path(), broker.port, "vk/+/frames/#");
        KissServer modem;
        const std::string db = dir.file("frames.db");
        Child program({"--tcp", "127.0.0.1:" + std::to_string(modem.port), "--plain", "--dir", dir.path(),
                       "--db", db, "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port) + "/vk",
                       "--station", "DL0TST", "--mqtt-qos", "1"});
        const int link = modem.accept(10000);
        ASSERT_GE(link, 0);
        ASSERT_TRUE(program.waitFor(" verbunden", 10000)) << program.out;

        // Frames of the last moment: the writer writes once a second, so
        // most of them are still in its queue when the signal comes.
        constexpr int Frames = 300;
        for (int i = 0; i < Frames; ++i)
            ASSERT_TRUE(channel::writeAll(link, textFrame("DL1ABC", "last " + std::to_string(i) + ".")));
        ASSERT_TRUE(program.waitFor("last 299."));
        program.signal(sig);
        EXPECT_EQ(program.wait(15000), 0) << program.err;

        // The exit chain ran (the settings written) and nothing was left behind.
        EXPECT_EQ(fileText(dir.file("Vesk.Ini")).rfind(";-) Vesk.Ini - Automatisch erzeugt am ", 0), 0u);
        EXPECT_EQ(program.err.find("nicht geschrieben"), std::string::npos) << program.err;
        EXPECT_EQ(program.err.find("nicht gesendet"), std::string::npos) << program.err;
        EXPECT_EQ(shell("sqlite3 '" + db +
                        "' \"SELECT count(DISTINCT info) FROM frames WHERE source = 'DL1ABC'\"")
                      .output,
                  std::to_string(Frames) + "\n");
        waitUntil([&] { return countOf(sub.messages(), "\"info\":\"last ") == Frames; }, 10000);
        EXPECT_EQ(countOf(sub.messages(), "\"info\":\"last "), static_cast<std::size_t>(Frames));
        // The will is not needed: the station said it went offline.
        ::close(link);
    }
}

TEST(Mqtt, APasswordFromTheEnvironmentLogsInAndAWrongOneIsOneClearLine) {
    REQUIRE_OR_SKIP(haveMosquitto() && haveTool("mosquitto_passwd"),
                    "mosquitto, mosquitto_sub, mosquitto_passwd");
    TempDir dir;
    ASSERT_EQ(shell("mosquitto_passwd -b -c " + dir.file("passwords") + " monitor 's3cret word'").status, 0);
    MqttBroker broker(dir.path(), "password_file " + dir.file("passwords") + "\nallow_anonymous false\n");
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub(dir.path(), broker.port, "vk/#", "-u monitor -P 's3cret word'");
    const std::string url = "mqtt://monitor@127.0.0.1:" + std::to_string(broker.port) + "/vk";

    for (const std::string& password : {std::string("s3cret word"), std::string("wrong")}) {
        SCOPED_TRACE(password);
        KissServer modem;
        Child::Options options;
        options.env = {std::string("VESKTERM_MQTT_PASSWORD=") + password};
        Child program({"--tcp", "127.0.0.1:" + std::to_string(modem.port), "--plain", "--no-store", "--dir",
                       dir.path(), "--mqtt", url, "--station", password == "wrong" ? "WRONG" : "RIGHT"},
                      options);
        const int link = modem.accept(10000);
        ASSERT_GE(link, 0);
        ASSERT_TRUE(program.waitFor(" MQTT: mqtt://127.0.0.1:"));
        const std::string text = password == "wrong" ? "with the wrong one" : "with the right one";
        ASSERT_TRUE(channel::writeAll(link, textFrame("DL1ABC", text)));
        if (password == "wrong") {
            ASSERT_TRUE(program.waitFor(": Anmeldung abgelehnt: ", 10000)) << program.out;
            // Tried again, said once; the monitor runs on.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            ASSERT_TRUE(channel::writeAll(link, textFrame("DL1ABC", "still shown")));
            EXPECT_TRUE(program.waitFor("still shown"));
            EXPECT_EQ(countOf(program.out, ": Anmeldung abgelehnt: "), 1u) << program.out;
            EXPECT_EQ(sub.messages().find(text), std::string::npos);
        } else {
            EXPECT_TRUE(waitUntil([&] { return sub.messages().find(text) != std::string::npos; }, 10000))
                << sub.messages();
        }
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(15000), 0);
        EXPECT_EQ(program.out.find("s3cret"), std::string::npos);
        ::close(link);
    }
}

TEST(Mqtt, TlsWithATestCaPublishesAndAnUnknownCaIsRefused) {
    REQUIRE_OR_SKIP(haveMosquitto() && haveTool("openssl"), "mosquitto, mosquitto_sub and openssl");
    TempDir dir;
    const std::string d = dir.path();
    // A CA and a certificate of the broker for localhost, signed by it.
    const ShellResult made = shell(
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=TestCA "
        ">/dev/null 2>&1"
        " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost "
        ">/dev/null 2>&1"
        " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext.cnf"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days "
        "2 "
        "-extfile ext.cnf >/dev/null 2>&1"
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2 -subj "
        "/CN=Other "
        ">/dev/null 2>&1 && echo made");
    ASSERT_NE(made.output.find("made"), std::string::npos);
    MqttBroker broker(
        d, "cafile " + d + "/ca.crt\ncertfile " + d + "/server.crt\nkeyfile " + d + "/server.key\n");
    ASSERT_TRUE(broker.start());
    MqttSubscriber sub(d, broker.port, "vk/#", "--cafile " + d + "/ca.crt");

    for (const std::string& ca : {std::string("ca.crt"), std::string("other.crt")}) {
        SCOPED_TRACE(ca);
        KissServer modem;
        Child program({"--tcp", "127.0.0.1:" + std::to_string(modem.port), "--plain", "--no-store", "--dir",
                       d, "--mqtt", "mqtts://localhost:" + std::to_string(broker.port) + "/vk", "--mqtt-ca",
                       d + "/" + ca, "--station", "TLS"});
        const int link = modem.accept(10000);
        ASSERT_GE(link, 0);
        ASSERT_TRUE(program.waitFor(" MQTT: mqtts://localhost:"));
        ASSERT_TRUE(channel::writeAll(link, textFrame("DL1ABC", "over TLS with " + ca)));
        if (ca == "ca.crt") {
            EXPECT_TRUE(waitUntil(
                [&] { return sub.messages().find("over TLS with ca.crt") != std::string::npos; }, 10000))
                << sub.messages() << program.out;
        } else {
            EXPECT_TRUE(program.waitFor(": keine Verbindung", 10000) ||
                        program.waitFor(": Verbindung verloren"))
                << program.out;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_EQ(sub.messages().find("over TLS with other.crt"), std::string::npos);
        }
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(15000), 0);
        ::close(link);
    }
}

}  // namespace
