// Where a bulletin captured from a followed session goes: the mail store.
//
// The capture lies in the data file basePath + ".$DT" (below the data
// directory) and is described by the header the detector filled in. The store
// answers what became of it:
//   Stored     a mail file was written; the store removed the data file;
//   Duplicate  the bulletin ID is known: no mail file, the data file deleted;
//   NotStored  nothing stored; the data file is kept (the next capture then
//              takes the next free number).
#pragma once

#include <string_view>

#include "decoders/file_header.h"
#include "mail/mail_result.h"

class BulletinSink {
public:
    virtual ~BulletinSink() = default;
    virtual MailResult storeBulletin(std::string_view basePath, std::string_view pathHead,
                                     FileHeaderInfo& header) = 0;
};
