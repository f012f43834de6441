#include "support/channel_builder.h"

#include <unistd.h>

#include <fstream>

namespace channel {

Bytes iFrame(std::string_view from, std::string_view to, int nr, int ns, std::string_view text,
             std::vector<std::string> via, bool poll) {
    ax25::Frame f = ax25::command(from, to, ax25::ctlI(nr, ns, poll), std::move(via));
    f.pid = 0xF0;
    f.info = ax25::toBytes(text);
    return ax25::kissPayload(ax25::frameBytes(f));
}

Bytes uiFrame(std::string_view from, std::string_view to, std::string_view text,
              std::vector<std::string> via) {
    return ax25::kissPayload(ax25::frameBytes(ax25::ui(from, to, 0xF0, text, std::move(via))));
}

Bytes broadcastFrame(std::string_view from, const Bytes& body) {
    return ax25::kissPayload(ax25::frameBytes(ax25::ui(from, "QST", 0xBB, body)));
}

Bytes kissStream(const std::vector<Bytes>& payloads) {
    Bytes stream;
    for (const Bytes& p : payloads) ax25::append(stream, ax25::kissFrame(p));
    return stream;
}

bool writeKissFile(const std::string& path, const std::vector<Bytes>& payloads) {
    const Bytes stream = kissStream(payloads);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    return static_cast<bool>(out);
}

bool writeAll(int fd, const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace channel
