// What became of a bulletin handed to the mail store.
#pragma once

#include <cstdint>

enum class MailResult : uint8_t {
    Stored,     // a mail file was written and indexed, its bulletin ID logged
    Duplicate,  // the bulletin ID was stored before: nothing written, the data files deleted
    NotStored,  // it could not be stored whole: nothing indexed, the data kept to try again
};
