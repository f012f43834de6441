#include "mail/broadcast.h"

// Reassembly arrives with the mail store; until then frames are not kept.
void startBroadcastSlots(MailState&, const LocalTime&) {}
void receiveBroadcastFrame(MailState&, const MailEnv&, const FrameInfo&, ByteReader) {}
void closeSlot(MailState&, const MailEnv&, int) {}
void closeBidLog(MailState&, const MailEnv&) {}
MailResult writeMail(MailState&, const MailEnv&, std::string_view, std::string_view, FileHeaderInfo&) {
    return MailResult::NotStored;
}
