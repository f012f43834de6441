// Raised to end the program with an exit code (the replay file, the spy and
// the mail store raise it); the program's top runs the exit-handler chain
// and returns the code. The reason, when given ("Veskterm.rpl: Is a
// directory"), is the line written to standard error once the terminal is
// given back; without it the line names the code.
#pragma once

#include "util/str255.h"

struct ProgramExit {
    int code;
    Str255 reason = {};
};
