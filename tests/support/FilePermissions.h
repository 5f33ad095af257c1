#pragma once

#include <functional>

// Runs `work` on a thread of its own on which file permissions hold even for root:
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH are dropped from that thread only (Linux
// capabilities are per thread), so a test of an unwritable directory means the same
// under CI's root as under a user. Returns false if the capabilities could not be
// dropped; `work` has not run then.
bool runWithFilePermissionsEnforced(const std::function<void()> &work);
