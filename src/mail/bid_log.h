// The bulletin-ID log "BID.MON".
#pragma once

struct ProgramState;

// Registers the log's exit handler (closeBidLog).
void startBidLog(ProgramState& st);
void closeBidLog(ProgramState& st);
