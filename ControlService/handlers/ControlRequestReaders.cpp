/*
 * Reads control request bodies from the request stream into typed values, turning a string cut
 * short into a refusal.
 */
#include "handlers/ControlRequestReaders.h"

#include "packets/RequestReaders.h"
#include "packets/RequestRefused.h"

namespace Handlers {

// readString's false result becomes an exception, so no caller ever gets a partial string.
Logging::ClientText readControlString(Packets::RequestStream& request) {
    Logging::ClientText text;
    if (!Packets::readString(request, text))
        throw Packets::RequestRefused("the body ends inside a string");
    return text;
}

// Fields are read in wire order: the on byte first, then the folder string.
Switch2DebugRequest readSwitch2DebugRequest(Packets::RequestStream& request) {
    Switch2DebugRequest body;
    Packets::readByte(request, body.on);
    body.folder = readControlString(request);
    return body;
}

}  // namespace Handlers
