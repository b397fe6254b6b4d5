// The start time a status record names a process by, for records a test writes itself.
#pragma once

#include <cstdint>

#include "platform/Processes.h"

namespace testsupport {

// 0 when the process cannot be looked at: a record naming no process.
inline std::uint64_t processStartTime(int processId) {
    std::uint64_t startTime = 0;
    return platform::ProbeProcess(processId, startTime) == 0 ? startTime : 0;
}

}  // namespace testsupport
