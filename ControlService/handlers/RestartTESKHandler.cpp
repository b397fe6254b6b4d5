/*
 * Handles a restart request. It reads the client's path, refuses a path holding a NUL, and finds
 * the running process by the path's module name. It then hands both to the restarter, which waits
 * for that process to end before launching the path again.
 */
#include "handlers/RestartTESKHandler.h"

#include <string>
#include <utility>

#include "Logging/Log.h"
#include "handlers/ControlRequestReaders.h"
#include "process/ClientRestarter.h"
#include "process/ProcessFinder.h"

namespace Handlers {

void RestartTESKHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>&,
                                const std::vector<std::uint8_t>&) {
    const Logging::ClientText path = readControlString(request);
    LOG_SEV(info) << "start ro restart TESK, receive tesk path:" << path;
    // A NUL would start another program than the one named.
    if (path.raw().find('\0') != std::string::npos) {
        LOG_SEV(error) << "restart of TESK refused: the path holds a NUL byte";
        return;
    }
    const Logging::ClientText moduleName = moduleNameOf(path);
    LOG_SEV(info) << moduleName;
    // The restarter waits on the handle only when it is valid; otherwise it launches at once.
    m_restarter.restart(findProcessByModuleName(moduleName.raw()), path);
}

}  // namespace Handlers
