// Start-up and shutdown: the module start-ups in their fixed order, each
// registering its exit handler, the title and version, the replay file, the
// title block and the screen-size line, and the receive loop. The handlers
// run in reverse order when the program ends (runExitHandlers).
#pragma once

#include <string_view>

struct ProgramState;
struct LinkSession;

// The console module: ScreenRows from the screen, the two windows, the
// traffic window cleared; registers the console exit handler (closing
// beeps, status window cleared, title block).
void startConsoleModule(ProgramState& st);
// The bulletin-ID log module: registers its exit handler (closeBidLog) and
// cuts a log torn by a crash back to its last whole record.
void startBidLog(ProgramState& st);
// The spy-and-broadcast module: registers its exit handler (the spy file
// and the broadcast data files closed, the broadcast slots saved,
// connections closed, replay file closed, Vesk.Ini written unless the run
// stores nothing), clears the counters and tables (the broadcast slots'
// random source seeded from the clock), reads Vesk.Ini, puts the command
// line's choices for the run over it (--no-store, the searches) and counts
// the partial broadcast files in BBS.
void startSpyAndBroadcastModule(ProgramState& st);

// ProgramTitle := title, ProgramVersion := version + " " + build stamp;
// redraws the status window.
void setTitleAndVersion(ProgramState& st, std::string_view title, std::string_view version);
void printTitleBlock(ProgramState& st);
// The title block, then "Verwendet werden <ScreenRows> Bildschirmzeilen ".
void printScreenSize(ProgramState& st);

// Everything from the module start-up to the end of the receive loop; our
// connection line is told whether Vesk.Ini was read. The caller runs the
// exit-handler chain afterwards (also when ProgramExit is raised).
void runProgram(ProgramState& st, LinkSession& session);

inline constexpr std::string_view BuildStamp = "960726";
