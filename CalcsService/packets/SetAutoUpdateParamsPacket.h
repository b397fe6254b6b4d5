// SET_AUTOUPDATE_INFO (and the control service's equivalent): where the updater looks for
// versions. An empty string means: keep the stored value.
#pragma once

#include <string>

#include "Logging/ClientText.h"
#include "packets/RequestStream.h"

namespace Packets::Incoming {

// Members in declaration order; the wire sends server, check path, download path.
struct SetAutoUpdateParamsPacket {
    Logging::ClientText updateServer;
    Logging::ClientText downloadVersionPath;
    Logging::ClientText checkVersionPath;
};

RequestStream& parseSetAutoUpdateParamsPacket(RequestStream& in, SetAutoUpdateParamsPacket& packet);

}  // namespace Packets::Incoming
