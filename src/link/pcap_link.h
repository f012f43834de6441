// The host link of --pcap: a capture file played as the KISS byte stream a
// TNC would have sent (FEND, the escaped frame, FEND for every record).
//
// In the full-screen UI it is played at the line speed like a regular
// --file (bytesPerSecond = baud / 10); in --plain (bytesPerSecond 0) as fast
// as it can be read. read() never hands out bytes of two frames at once, so
// that once a frame is complete, recordedTime() gives the time the capture
// holds for it. At the end, or at damage after some frames, ended() turns
// true; endReason() then says what was damaged.
#pragma once

#include <memory>
#include <string>

#include "link/host_link.h"

// Opens the capture (checked whole before anything else happens: a file
// that is not a capture, or of another link type, fails with exit 66).
std::unique_ptr<HostLink> openPcapLink(const std::string& path, int64_t bytesPerSecond, LinkOpenError& error);
