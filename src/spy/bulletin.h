// Bulletins in followed sessions. While `MailSpy` is on, the text of each
// connection, both directions alike, is cut into lines and watched for the
// start line of a bulletin in one of two mailbox forms:
//
//   form 1: "de:" at characters 18-20, "Byte" at 54-57 and a " @" in the
//           line; destination before the " @", five distribution characters
//           after it, source at 21-26, date at 28, byte count ending at 52;
//   form 2: ">" at character 8, " Bytes " after character 40, " Lines " or
//           " Zeilen " after character 30 and a " >" in the line; source
//           before the " >", destination the next word, date at 19, byte
//           count just before " Bytes ".
//
// (Characters count from 1.) From the start line on, lines are captured into
// "$mspy$" + n + ".$DT" (the first free n) until the announced size has
// arrived, a new start line comes, or the connection is closed; then the
// capture goes to the mail store with path head "Vesk". A capture that lost
// a line (a full disk: the error is named once) is not stored but removed,
// so that no mail is stored with lines missing and the next copy of the
// bulletin is stored whole.
//
// Exit codes: 41 no file handle left while taking a capture name, 2 the
// capture file cannot be made, 6 it cannot be closed, 11 no file handle left
// while appending a line. No handle left means none even once the mail
// store's data files kept open have given way.
#pragma once

#include <string_view>

#include "spy/spy_state.h"
#include "util/byte_reader.h"
#include "util/local_time.h"

// A new connection's detector: uploader and downloader are the two calls of
// its first frame (cut to 6 characters); no capture runs.
void initBulletinState(BulletinState& b, std::string_view source, std::string_view destination);
// Body bytes written out of a ring, in sequence order. Lines end at CR; the
// LF of a CR LF pair is dropped; a line unfinished at the end of the bytes
// waits for the next body; lines longer than 254 characters go in pieces.
void feedBulletinText(SpyState& st, const SpyEnv& env, BulletinState& b, ByteReader text,
                      const LocalTime& now);
// One line (an empty one for every gap in the connection's text).
void handleBulletinLine(SpyState& st, const SpyEnv& env, BulletinState& b, std::string_view line,
                        const LocalTime& now);
// Hands a running capture to the mail store.
void finishBulletin(SpyState& st, const SpyEnv& env, BulletinState& b);
