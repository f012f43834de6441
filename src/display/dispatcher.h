// The per-frame dispatcher: filters, replay record, counters, searches with
// beeps, the display line, the body, and the hand-off to spy or broadcast.
#pragma once

#include <array>
#include <cstdint>

#include "config/settings.h"
#include "decoders/header_line.h"
#include "display/replay.h"
#include "mail/broadcast.h"
#include "mail/mail_state.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "spy/spy.h"
#include "util/byte_reader.h"
#include "util/local_time.h"
#include "util/str255.h"

// What the dispatcher counts and marks (status page 3).
struct DisplayState {
    std::array<int32_t, 256> ProtocolCounters{};
    // "[SMACK]" or empty for the last frame whose header was read through.
    Str255 SmackMark;
    // A frame would have been decoded as APRS had --aprs been given: the
    // program says so once (aprsHintDue until it has, then aprsHinted).
    bool aprsHintDue = false;
    bool aprsHinted = false;
};

// What one frame reaches on its way through the dispatcher.
struct DispatchContext {
    Console& con;
    Speaker& speaker;
    const Settings& settings;
    DisplayState& display;
    ReplayState& replay;
    SpyState& spy;
    const SpyEnv& spyEnv;
    MailState& mail;
    const MailReach& mailReach;
    // The charset received text is read in; null: code page 437.
    CharsetDecoder* text = nullptr;
    // APRS packets are decoded (--aprs).
    bool aprs = false;
    // Every KISS port is watched (--kiss-port all): the display line starts
    // with the frame's port and a colon. Nothing else sees the prefix.
    bool portPrefix = false;
};

// A frame decoded by decodeHeader. `now` is the frame's time (for the spy
// files it is written to).
void dispatchFrame(const DispatchContext& ctx, const DecodedHeader& header, const LocalTime& now);

// True when any of the first min(20, count) bytes is a blank or a CR.
bool looksLikeText(ByteReader bytes);

// "1:", the port a frame came on, before its first line on the screen.
void writePortPrefix(Console& con, uint8_t port);
