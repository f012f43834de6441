// The mail writer: a bulletin, from a completed broadcast file or captured
// from a followed session, becomes a mail file with news-style header lines
// under "BBS/<category>/", is listed in the indexes and its bulletin ID is
// logged, so that it is never stored twice.
//
// The item's data file is basePath + ".$DT", its body starting at the
// header's bodyOffset. The mail is assembled in basePath + ".$$$" and
// renamed into place under the first free name of the bulletin ID's first
// characters and a sequence number (ABC1.Txt, ABC2.Txt, ..., 1.Txt for no
// ID; never more than 8 characters before ".Txt", "+" written "X", the safe
// name rule of safe_name.h applied), trying up to 500 names.
//
// A bulletin ID that is empty without its blanks is no ID: such a bulletin
// gets "To: " in place of the news lines, is never taken for a duplicate,
// and its ID is not logged.
//
// The three results:
//  - Stored: the mail is in place and indexed, its ID logged, the data and
//    state files (.$DT, .$WR) deleted, the status window redrawn;
//  - Duplicate: the ID is in the log: no file, the data and state files
//    deleted;
//  - NotStored: the header or body could not be written whole (a full
//    disk, a read error) or no name was free: the temporary file is
//    deleted, the data and state files are kept, nothing is indexed and no
//    ID logged, so the bulletin is stored when it is tried again.
//
// Control characters in the texts taken from the air (title, keywords,
// source, bulletin ID, destination, distribution, uploader, downloader, and
// the path head) become blanks first, so no text can forge a header line.
// The header is changed as the indexes see it: mailFileName and
// mailSequence set, the downloader trimmed, the destination replaced by its
// category.
#pragma once

#include <string_view>

#include "decoders/file_header.h"
#include "mail/mail_result.h"
#include "mail/mail_state.h"

// How much of the data file is the body: everything from bodyOffset on (a
// captured bulletin), or exactly fileSize - bodyOffset bytes (a broadcast
// file, whose data file may hold more).
enum class BodyExtent : uint8_t { ToEnd, FileSize };

MailResult writeMail(MailState& st, const MailEnv& env, std::string_view basePath, std::string_view pathHead,
                     FileHeaderInfo& header, BodyExtent extent = BodyExtent::ToEnd);

// The mail file name for a sequence number: the first characters of the
// bulletin ID (7, fewer from sequence 10 on, so that the name stays 8
// characters and unique) and the number, then ".Txt".
Text<40> mailFileNameFor(std::string_view bulletinId, int32_t sequence);
