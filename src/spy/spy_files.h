// Spy files and the spy index. While `Spy` is on, every followed pair has a
// text file under "SPY" that receives both directions' texts in sequence
// order: a mail-like heading when the file is made, a heading line each time
// a connection is opened on it, gap markers where frames are missing, and a
// closing line when the connection is evicted. Each new file gets one line
// in "SPY_IDX.HTM" (IdxHTML on) or "SPY_IDX.TXT".
//
// The file of a pair is "SPY/" + identifier + ".TXT" (".SPY" with IdxHTML
// off). Two different pairs may share an identifier, so a file whose heading
// names another pair is left to it and the next name is tried:
// identifier + "_2", "_3", ... "_100"; a pair that finds all of them taken
// is followed without a file. The same pair finds its own file again in
// every run and appends to it. Headings, index lines and the open and close
// messages show control characters of the calls as blanks (the heading is
// compared in that form).
//
// What is written to a spy file waits in its connection's buffer and goes
// out in one write when the buffer is full, when the link falls idle, when
// the connection is closed and at the end. At most one spy file is kept
// open for writing at a time: that of the buffer written last. A file that
// cannot be opened, or does not take all of its text (a full disk), keeps
// what was not written waiting for the next write-out; only what finds the
// buffer full meanwhile, and what still waits when the connection is closed,
// is lost (counted in droppedBytes). Write errors are counted and named once
// a run (platform/file_faults.h); a new spy file or index whose headings
// cannot be written is removed again.
#pragma once

#include <cstdint>
#include <string_view>

#include "decoders/header_line.h"
#include "spy/spy_state.h"
#include "util/byte_reader.h"
#include "util/local_time.h"

// open(2) below the data directory for the spy and its bulletin capture:
// when no file handle is left, the mail store's data files kept open are
// closed and the open is tried once more. -1 and errno when it fails.
int spyOpen(const SpyEnv& env, std::string_view name, int flags);

// Opens the files of a new connection in `slot` (its firstSource and
// firstDestination set, its identifier not yet stored): makes "SPY" once a
// run, and again when it is found gone (switching `Spy` off when that
// fails), names the spy file and, while `Spy`
// is on, writes its headings and the index line. False when the connection
// cannot be opened (its file cannot be made, or no file handle is left).
bool prepareSpyFile(SpyState& st, const SpyEnv& env, int slot, const FrameInfo& info, int32_t id,
                    const LocalTime& now);

// True while bodies of this connection go to its spy file.
bool spyFileWritable(const SpyEnv& env, const Connection& c);

// "░░░░░░░░Open spy 3░░░DL1ABC«»DB0XYZ░░░" (what = "Open spy ") and the
// same with "Closing spy ", in the attribute of system messages.
void writeSpyMessage(const SpyEnv& env, std::string_view what, int slot, const Connection& c);

// Body bytes, unchanged, and the gap line of a direction, through the connection's buffer.
void appendSpyData(SpyState& st, const SpyEnv& env, int slot, ByteReader bytes);
void writeGapMarker(SpyState& st, const SpyEnv& env, int slot, int direction);

// What waits in every connection's buffer goes to its spy file (the link
// has fallen idle).
void flushSpyFiles(SpyState& st, const SpyEnv& env);
// Writes what waits and closes the open spy file.
void closeSpyFiles(SpyState& st, const SpyEnv& env);

// Closes the connection evictionCandidate chooses (with its closing line)
// and returns its slot, or 0 when no slot is in use.
int evictOldest(SpyState& st, const SpyEnv& env, const LocalTime& now);

// Closes every connection: the waiting bodies written out, the files
// closed, running bulletin captures handed over; no closing line. An exit
// code met on the way is raised once all are closed.
void closeAllConnections(SpyState& st, const SpyEnv& env, const LocalTime& now);
