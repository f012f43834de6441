// The session spy's hand-off points: the dispatcher offers it every frame
// with a PID (spyFrame), the S key and the shutdown close every connection
// (closeAllConnections), status page 4 and the N key show the statistics.
// The state is one SpyState; what the spy reaches beyond it comes in a SpyEnv.
#pragma once

#include "spy/bulletin.h"
#include "spy/connection_table.h"
#include "spy/spy_files.h"
#include "spy/spy_state.h"
