// Where the session spy hands a bulletin it captured: the mail store.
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
