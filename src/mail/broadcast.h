// Broadcast reception: PACSAT-style broadcast files (PID 0xBB) put together
// from their chunks, in any order and with repeats, in up to three slots at
// a time, across restarts of the program, and handed to the mail writer once
// complete.
//
// Each chunk is written at its offset into the data file BBS/<8 hex digits
// of the file number>.$DT, and the slot's list of received ranges grows by
// it: a chunk is merged with every range it overlaps or touches, or becomes
// a range of its own while fewer than 30 exist (a chunk that would need a
// 31st is written but not recorded, and counts once it arrives again next to
// a range). A file is complete when one range runs from 0 to the file size
// its header announces, read from the received bytes of its first 500 only
// (never from a hole); the last-chunk flag only makes the receiver look.
//
// A slot that is given up (for a fourth file, picked at random, or at
// shutdown) leaves its data file and a state file BBS/<...>.$WR: the slot as
// one 345-byte little-endian record,
//    0  4  chunkOffset          13  9  station (length byte, 8 characters)
//    4  4  chunkLength          22 81  basePath (length byte, 80 characters)
//    8  4  fileNumber          103  2  rangeCount (0..30)
//   12  1  lastChunk           105 240 30 ranges of start and end (4 bytes each)
// read back when the file's frames come again. While a file is received its
// state is kept current on the disk as well: at most once a second (by the
// monotonic clock: keepStatesCurrent, called after every frame and while
// the link is idle) and at once when its slot is given up, so that a crash
// or a power loss loses at most the last second's chunks. The chunks are
// flushed to the disk (fdatasync) before a state naming them is written;
// the record is written as BBS/<...>.$WT, flushed, renamed over the old
// state and the directory flushed, so a state that cannot be written (a
// full disk, no file handle) leaves the old one, and no state ever names a
// chunk the disk does not hold.
//
// Received data are never cut short. A state file that is missing, does not
// hold exactly one record, or whose ranges are out of order or beyond the
// data file, is not believed: no range is known, the data file stays as it
// is, the chunks overwrite it as they come again, and the file completes
// once every range has been received again. A state file that cannot be
// opened for want of a file handle is read once one is free (its frames are
// dropped meanwhile, as when the data file cannot be opened). A chunk whose
// write failed is not recorded.
//
// The partial files in "BBS" are counted at start (countPartialFiles) and
// kept within the bounds of --partial-files and --partial-mb: beyond
// either, the one whose data file was modified longest ago is removed with
// its state file and named in one line, "Unvollständige Datei BBS/0000012A
// entfernt (mehr als 1000 Teildateien)". A file in a slot is never removed,
// nor one whose state says it is complete (it waits for the mail store);
// mail files are never touched. Temporary files a run left behind (.$WT,
// .$$$) are removed when "BBS" is looked through.
//
// Write errors of the data and state files are counted and named once a
// run (platform/file_faults.h).
//
// Frames of fewer than 11 bytes, with a bad CRC or with file number 0 are
// dropped (an 11-byte frame with a good CRC is counted, and carries nothing
// to store). Nothing here allocates: every frame works on the fixed slots.
#pragma once

#include <cstdint>

#include "decoders/header_line.h"
#include "mail/mail_state.h"
#include "util/byte_reader.h"
#include "util/local_time.h"

constexpr std::size_t SlotRecordSize = 345;

// Clears the slots and seeds the random source from the time.
void startBroadcastReception(MailState& st, const LocalTime& now);

// One broadcast frame body; info.source is the sending station.
void receiveBroadcastFrame(MailState& st, const MailEnv& env, const FrameInfo& info, ByteReader body);

// The slot (1..3) of a file number, giving one up when all three are busy;
// 0 when "BBS" cannot be made (BCRx is then switched off).
int assignSlot(MailState& st, const MailEnv& env, int32_t fileNumber);

// Records the bytes start..end (inclusive) in the slot's ranges; false when
// they would need a 31st range.
bool mergeRanges(BroadcastSlot& slot, int32_t start, int32_t end);

// Hands a complete file to the mail writer and frees its slot (also when it
// was a duplicate); false while it is incomplete or could not be stored.
bool tryCompleteFile(MailState& st, const MailEnv& env, int slot);

// Gives a slot (1..3) up: completes its file if it can, else writes its
// state file; the slot is then free.
void closeSlot(MailState& st, const MailEnv& env, int slot);

// Closes the data files the slots keep open (their chunks flushed first),
// when another part of the program has no file handle left, and at exit
// before the states are written; each slot opens its file again at its next
// chunk.
void releaseDataFiles(MailState& st);

// Writes the state of every slot that received chunks since its state was
// last written a second or more ago (env.monotonicMs).
void keepStatesCurrent(MailState& st, const MailEnv& env);
// True when some slot has received chunks its state file does not name yet.
bool statesWaiting(const MailState& st);

// Counts the partial files in "BBS" and, while BCRx is on, holds them within
// their bounds; removes temporary files an earlier run left there.
void countPartialFiles(MailState& st, const MailEnv& env);
