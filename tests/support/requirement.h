// Tests that need something of the machine beside the program: a tool
// (tmux, tshark, the soundcard modem's gen_packets and atest, Chromium,
// python3, dpkg, man, systemd-analyze), /dev/full, root, a tmpfs it may mount.
// Where it is missing the test is skipped with the reason; under CI
// (VESKTERM_CI set to anything but "" or "0", as .ci/run does) it fails
// instead, so that a check meant to run never passes unseen.
#pragma once

#include <gtest/gtest.h>

#include "support/shell.h"

bool underCi();

// Skips the test (fails it under CI) with the reason unless available holds.
#define REQUIRE_OR_SKIP(available, reason)                                   \
    do {                                                                     \
        if (!(available)) {                                                  \
            if (underCi()) {                                                 \
                FAIL() << reason << " (a test may not be skipped under CI)"; \
            } else {                                                         \
                GTEST_SKIP() << reason;                                      \
            }                                                                \
        }                                                                    \
    } while (0)
