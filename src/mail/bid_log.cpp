#include "mail/bid_log.h"

#include "app/program_state.h"

namespace {
void bidLogExitHandler(ProgramState& st) { closeBidLog(st); }
}  // namespace

void startBidLog(ProgramState& st) { registerExitHandler(st, bidLogExitHandler); }

// The log is opened by the mail writer; until it exists there is nothing to close.
void closeBidLog(ProgramState&) {}
