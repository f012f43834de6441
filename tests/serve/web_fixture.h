// The program in-process with its web view: frames go through the frame
// path as the receive loop hands them on (the publisher told of each), a
// second passes on the clock and the publisher publishes, and requests go
// to the pages as the HTTP server hands them on.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/web_hooks.h"
#include "serve/host_check.h"
#include "serve/web_publisher.h"
#include "serve/web_site.h"
#include "support/ax25_builder.h"
#include "support/fake_link.h"
#include "support/whole_program.h"

struct WebProgram : WholeProgram {
    explicit WebProgram(WebOptions web = WebOptions{}, const std::string& settings = "",
                        Charset charset = Charset::Cp437)
        : WholeProgram(settings),
          options(std::move(web)),
          publisher(std::make_unique<WebPublisher>(options, moment().unixMicros)),
          hosts(options.address, options.hosts),
          site(std::make_unique<WebSite>(WebConfig{options, charset, dir.fd()}, *publisher, hosts)),
          hooks(*publisher) {
        publisher->lineSink().chain(screen.sink());
        screen.setSink(&publisher->lineSink());
        st.useCharset(charset);
    }
    ~WebProgram() {
        end();
        screen.setSink(nullptr);
    }

    Moment moment() const { return clock.moment(); }

    // A frame as the receive loop hands it on (the KISS command byte first).
    void send(const ax25::Bytes& kissPayload) {
        Ax25Frame frame;
        readFrame(st, ByteReader(kissPayload.data(), kissPayload.size()), frame);
        const Moment at = moment();
        const bool taken = takesFrame(st, frame);
        hooks.frameArrived(frame, at, taken);
        if (taken) processFrame(st, frame, at);
        hooks.frameShown();
    }
    void send(const ax25::Frame& f, uint8_t command = 0x00) {
        send(ax25::kissPayload(ax25::frameBytes(f), false, command));
    }
    // A second later: the publisher publishes.
    void publish() {
        clock.ms += 1000;
        hooks.tick(st, link);
    }

    WebResponse get(const std::string& path, const std::string& host = "localhost",
                    std::vector<std::pair<std::string_view, std::string_view>> query = {},
                    const std::string& method = "GET") {
        WebRequest request;
        request.method = method;
        request.path = path;
        request.host = host;
        request.query = std::move(query);
        WebResponse response;
        site->handle(request, response);
        return response;
    }

    WebOptions options;
    FakeLink link;
    std::unique_ptr<WebPublisher> publisher;
    HostCheck hosts;
    std::unique_ptr<WebSite> site;
    WebHooks hooks;
};
