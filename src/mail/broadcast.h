// The mail store's state and its hand-off points: broadcast reception
// (PACSAT-style files, PID 0xBB), the bulletin-ID log and the mail writer.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "decoders/file_header.h"
#include "decoders/header_line.h"
#include "mail/mail_result.h"
#include "platform/status_hooks.h"
#include "platform/text_screen.h"
#include "util/byte_reader.h"
#include "util/local_time.h"

class DataDir;

struct MailState {
    int32_t broadcastFrameCount = 0;
    int32_t broadcastMailCount = 0;
};

// What the mail store reaches.
struct MailEnv {
    DataDir& dir;
    Console& con;
    Settings& settings;
    StatusHooks& status;
};

void startBroadcastSlots(MailState& mail, const LocalTime& now);
void receiveBroadcastFrame(MailState& mail, const MailEnv& env, const FrameInfo& info, ByteReader body);
// Saves a slot (1..3) that holds an unfinished file.
void closeSlot(MailState& mail, const MailEnv& env, int slot);
void closeBidLog(MailState& mail, const MailEnv& env);
MailResult writeMail(MailState& mail, const MailEnv& env, std::string_view basePath, std::string_view pathHead,
                     FileHeaderInfo& header);
