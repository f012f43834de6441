// Fuzz target: the web view's request path, from what a client sends to the
// page or stored file it gets: the path and query decoded as the server
// decodes them (decodePercentEscapes), the Host check, the routing, every
// page made from a program that has seen frames, a stored file read through
// its text conversion, a live stream's first block.
//
// The input is fields separated by line feeds: method, path (as sent, with
// its escapes), Host, Last-Event-ID, then "key=value" query arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/frame_processing.h"
#include "app/web_hooks.h"
#include "fuzz_program.h"
#include "serve/event_stream.h"
#include "serve/host_check.h"
#include "serve/http_server.h"
#include "serve/web_files.h"
#include "serve/web_publisher.h"
#include "serve/web_site.h"
#include "support/ax25_builder.h"
#include "support/fake_link.h"

namespace {

struct Site {
    TestProgram& p = fuzzProgram();
    WebOptions options;
    FakeLink link;
    std::unique_ptr<WebPublisher> publisher;
    std::unique_ptr<HostCheck> hosts;
    std::unique_ptr<WebSite> site;
    std::unique_ptr<WebHooks> hooks;

    Site() {
        options.qthGiven = true;
        options.qthLatitude = 52.0;
        options.qthLongitude = 13.0;
        options.mapTiles = "https://tile.example.org/{z}/{x}/{y}.png";
        options.hosts = {"proxy.example"};
        publisher = std::make_unique<WebPublisher>(options, 0);
        hosts = std::make_unique<HostCheck>(options.address, options.hosts);
        site = std::make_unique<WebSite>(WebConfig{options, Charset::Utf8, p.dir.fd()}, *publisher, *hosts);
        hooks = std::make_unique<WebHooks>(*publisher);
        p.screen.setSink(&publisher->lineSink());
        p.st.settings.Spy = true;
        // Stored files of every kind, and one of the store's own.
        for (const char* d : {"SPY", "BBS", "BBS/ALL"}) ::mkdir(p.temp.file(d).c_str(), 0755);
        p.temp.write("SPY/1.TXT", "Spy\r\x84\xC3\xA4\xF0\x9F\x98\x80\r\n");
        p.temp.write("SPY_IDX.HTM", "<A HREF=\"SPY/1.TXT\">x</A>\r\n");
        p.temp.write("BBS/MAIL_IDX.HTM", "<A HREF=\"ALL/INDEX.HTM\">ALL</A>\r\n");
        p.temp.write("BBS/ALL/A1.Txt", "From: X\r\n\r\nText");
        p.temp.write("BBS/1.$DT", "own");
        ::symlink("/etc/passwd", p.temp.file("SPY/out.TXT").c_str());
        // Frames of each kind the pages show: stations, a pair, APRS.
        ax25::Frame i = ax25::command("DL1ABC", "DB0XYZ", ax25::ctlI(0, 0));
        i.pid = 0xF0;
        i.info = ax25::toBytes("Hallo <b>\r");
        const ax25::Frame frames[] = {
            i,
            ax25::ui("DL2XYZ-7", "APRS", 0xF0, "!5230.00N/01324.00E-<img src=x>", {"DB0ABC*", "WIDE2-1"}),
            ax25::ui("DK3AB", "APRS", 0xF0, "=4807.50S\\01100.25W>x"),
            ax25::response("DB0XYZ", "DL1ABC", ax25::ctlRR(1)),
        };
        for (const ax25::Frame& f : frames) {
            const ax25::Bytes bytes = ax25::kissPayload(ax25::frameBytes(f));
            Ax25Frame read;
            readFrame(p.st, ByteReader(bytes.data(), bytes.size()), read);
            const Moment at = p.clock.moment();
            hooks->frameArrived(read, at, true);
            processFrame(p.st, read, at);
            hooks->frameShown();
        }
        p.clock.ms += 1000;
        hooks->tick(p.st, link);
    }
};

std::vector<std::string> fieldsOf(const uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            fields.emplace_back();
        else
            fields.back().push_back(static_cast<char>(data[i]));
    }
    return fields;
}

// A field as the server hands it on: decoded, cut at a zero byte as the C
// string the library gives is.
std::string decoded(std::string s) {
    s.push_back('\0');
    s.resize(decodePercentEscapes(s.data()));
    return std::string(s.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    static Site site;
    std::vector<std::string> f = fieldsOf(data, size);
    f.resize(std::max<std::size_t>(f.size(), 4));
    const std::string path = decoded(f[1]);
    std::vector<std::string> query;
    for (std::size_t k = 4; k < f.size() && k < 20; ++k) query.push_back(decoded(f[k]));

    WebRequest request;
    request.method = f[0];
    request.path = path;
    request.host = f[2];
    request.lastEventId = f[3];
    for (const std::string& q : query) {
        const std::size_t eq = q.find('=');
        request.query.emplace_back(
            std::string_view(q).substr(0, eq),
            eq == std::string::npos ? std::string_view() : std::string_view(q).substr(eq + 1));
    }
    WebResponse response;
    site.site->handle(request, response);
    if (response.kind == WebResponse::Body::File) {
        // Only what the rules allow is ever opened.
        ServedKind kind;
        if (servedFileName(path.substr(7), kind).empty()) __builtin_trap();
        StoredTextConverter converter(Charset::Utf8);
        std::string text;
        uint8_t block[64];
        for (ssize_t n; (n = ::read(response.fd, block, sizeof block)) > 0;)
            converter.convert(block, static_cast<std::size_t>(n), text);
        converter.finish(text);
        ::close(response.fd);
    } else if (response.kind == WebResponse::Body::Events) {
        EventStream stream(*site.publisher, response.eventsFrom, 0);
        char buf[4096];
        while (stream.fill(buf, sizeof buf, 0) == sizeof buf) {
        }
    }
    return 0;
}
