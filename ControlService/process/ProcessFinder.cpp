/*
 * Finds the client process by executable file name, falling back to a second fixed name, and
 * derives that file name from a full path.
 */
#include "process/ProcessFinder.h"

#include <utility>
#include <vector>

#include "platform/Processes.h"

namespace {

const char* const kFallbackModuleName = "adl.exe";

}  // namespace

platform::ProcessHandle findProcessByModuleName(const std::string& moduleName) {
    std::vector<platform::ProcessHandle> found = platform::OpenProcessesByName(moduleName);
    if (!found.empty())
        return std::move(found.front());
    found = platform::OpenProcessesByName(kFallbackModuleName);
    // Unlike the primary lookup, the fallback returns the last match.
    if (!found.empty())
        return std::move(found.back());
    return platform::ProcessHandle();
}

Logging::ClientText moduleNameOf(const Logging::ClientText& path) {
    const std::size_t separator = path.raw().find_last_of("/\\");
    // For example "/opt/x/client" gives "client" and "a\\b.exe" gives "b.exe".
    return separator == std::string::npos ? path : Logging::ClientText(path.raw().substr(separator + 1));
}
