// The frames of a channel as KISS payloads (command byte and frame, as
// between two FENDs), for tests that play them through the whole program:
// the I frames of a connected session, UI frames, broadcast chunks; and
// payloads joined into a KISS byte stream, the content of a --file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/ax25_builder.h"

namespace channel {

using Bytes = ax25::Bytes;

// An I frame (a command, PID F0) with N(R), N(S) and the poll bit.
Bytes iFrame(std::string_view from, std::string_view to, int nr, int ns, std::string_view text,
             std::vector<std::string> via = {}, bool poll = false);
// A UI frame with PID F0.
Bytes uiFrame(std::string_view from, std::string_view to, std::string_view text,
              std::vector<std::string> via = {});
// A UI frame with PID BB carrying a broadcast frame body (pacsat::frame).
Bytes broadcastFrame(std::string_view from, const Bytes& body);

// FEND, escaped payload, FEND for each.
Bytes kissStream(const std::vector<Bytes>& payloads);
// Writes the stream to a file; false when it cannot be written.
bool writeKissFile(const std::string& path, const std::vector<Bytes>& payloads);
// Writes all bytes to a descriptor (a pty, a socket, a FIFO, a pipe),
// waiting as it waits; false when it takes no more.
bool writeAll(int fd, const Bytes& bytes);

}  // namespace channel
