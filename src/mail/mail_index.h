// The mail indexes below "BBS": one per category (the mail's destination
// directory), one per day, and a meta index listing each of them once, when
// it is created. With IdxHTML on they are HTML pages that link to each
// other and to the mail files; with it off, plain text lists. Index files
// are only ever appended to.
//
//   meta index      BBS/MAIL_IDX.HTM        BBS/MAIL_IDX.TXT
//   category index  BBS/<category>/INDEX.HTM  BBS/<category>/INDEX.TXT
//   day index       BBS/<yyyymmdd>.htm      BBS/<yyyymmdd>.Txt
//
// Every link reaches a file the store creates, by the name it is created
// with. Received texts are escaped wherever they appear in a page, and link
// targets are built from safe names only (safe_name.h), so no station can
// add markup or attributes. An entry that cannot be written is lost; the
// error is counted and named once a run (platform/file_faults.h), and a new
// index whose head cannot be written is removed again, so that it is made
// anew, head and meta line included, for the next mail.
#pragma once

#include <string_view>

#include "decoders/file_header.h"
#include "mail/mail_state.h"

// Appends one line to the meta index, creating it (with its HTML head in
// HTML mode) on first use; false when the line could not be written.
bool appendMetaIndexLine(const MailEnv& env, std::string_view line);

// Writes one entry line for the mail into an open index file; false when
// the write failed.
bool writeIndexEntry(int fd, const FileHeaderInfo& header, std::string_view linkTarget,
                     std::string_view linkPrefix, bool html);

// Lists a stored mail in its category index and in the index of the day
// (env.now), creating either with its head and meta line when it is new.
// header.destination is the category, header.mailFileName the file's name.
void indexMail(const MailEnv& env, const FileHeaderInfo& header);
