// The bulletin-ID log "BBS/BID.MON": the bulletin ID of every stored mail,
// across runs, so that a bulletin heard again is not stored twice.
//
// The file is a sequence of 26-byte records: a length byte L (0..24), the
// ID's L characters, zero bytes up to offset 24, and a zero byte. The IDs
// are the keys the mail writer passes (upper-cased); the log compares them
// exactly, over their first 24 characters, which is all a record holds.
//
// The log is opened by its first use and stays open until closeBidLog. At
// opening, the IDs of its records go into a fixed hash table of their places
// in the file; a look-up reads the records the table points at, and scans
// only the records beyond a full table. Records are appended at the end of
// the last whole record, so a record cut short by a crash is overwritten
// rather than shifting every later one (and a record that cannot be
// written whole is taken back). The mail writer logs an ID only once its
// mail is on the disk.
//
// An ID that is empty without its blanks is no ID: it is never looked up
// or kept, so bulletins without one are never taken for each other.
//
// A log that cannot be opened or created finds nothing and keeps nothing.
#pragma once

#include <string_view>

#include "mail/mail_state.h"

constexpr std::size_t BidRecordSize = 26;
constexpr std::size_t BidLength = 24;

// True when the ID holds a character other than a blank.
bool isBulletinId(std::string_view id);

// Opens (or creates) the log unless it is open; makes "BBS" first.
void openBidLog(BidLog& log, const DataDir& dir);
// True when a record holds the ID's first 24 characters exactly; false for
// no ID, without opening the log.
bool bidKnown(BidLog& log, const DataDir& dir, std::string_view id);
// Appends the ID (its first 24 characters) unless it is no ID or, with
// checkFirst, already known. False (errno set) when the record could not be
// written whole: the log is then as it was. A log that cannot be opened keeps nothing and reports true, as it
// finds nothing.
bool bidRemember(BidLog& log, const DataDir& dir, std::string_view id, bool checkFirst);
// At start: a log that does not end after a whole record (a crash or a power
// loss in the middle of one) is cut back to its last whole record.
void cutBidLogToWholeRecords(const DataDir& dir);
// Closes the log; a failing close says "IO-Fehler beim Schliessend von
// BID.MON" on the console.
void closeBidLog(MailState& st, const MailEnv& env);
