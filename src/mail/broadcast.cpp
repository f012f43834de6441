#include "mail/broadcast.h"

#include "app/program_state.h"

// Reassembly arrives with the mail store; until then frames are not kept.
void receiveBroadcastFrame(ProgramState&, const FrameInfo&, const uint8_t*, int32_t) {}
void closeSlot(ProgramState&, int) {}
