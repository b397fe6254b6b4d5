/*
 * Handlers for the service's own configuration: reporting the version and update server, changing
 * or resetting the auto-update paths, starting a download, and setting the proxy. Both setters
 * parse first and pass the parse result to refuseIfBodyEnded outside runGuarded. Each then builds
 * a ConfigInfo::Change and writes its info line only when apply accepts the change.
 */
#include "handlers/ServiceHandlers.h"

#include <optional>
#include <string>

#include "Logging/ClientText.h"
#include "handlers/HandlerGuard.h"
#include "packets/ProxyInfoPacket.h"
#include "packets/Replies.h"
#include "packets/RequestRefused.h"
#include "packets/SetAutoUpdateParamsPacket.h"
#include "service/AutoUpdater.h"
#include "service/ConfigInfo.h"
#include "service/ModuleInfo.h"

namespace Handlers {

void ServiceInfoHandler::handle(Packets::RequestStream&, std::vector<std::uint8_t>& reply,
                                const std::vector<std::uint8_t>& requestId) {
    runGuarded("ServiceInfoHandler", reply, [&] {
        Packets::Outgoing::ServiceInfoResult result;
        // The reply carries GetVersionString's text and the update server as currently configured.
        result.version = GetVersionString();
        result.updateServer = ConfigInfo::instance().updateServer();
        Packets::Outgoing::serializeServiceInfoResult(result, reply, requestId);
    });
}

void SetAutoUpdateParamsHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                                        const std::vector<std::uint8_t>&) {
    // Settings are changed whole or not at all: a cut-off body reaches the packet processor.
    Packets::Incoming::SetAutoUpdateParamsPacket packet;
    Packets::refuseIfBodyEnded(Packets::Incoming::parseSetAutoUpdateParamsPacket(request, packet));
    runGuarded("SetAutoUpdateParamsHandler", reply, [&] {
        ConfigInfo& config = ConfigInfo::instance();
        // An empty text keeps the stored one. The configuration refuses the request whole when one text
        // is overlong or unstorable, with an error line for each.
        const auto given = [](const std::string& text) {
            return text.empty() ? std::nullopt : std::optional<std::string>(text);
        };
        ConfigInfo::Change change;
        change.updateServer = given(packet.updateServer.raw());
        change.checkVersionPath = given(packet.checkVersionPath.raw());
        change.downloadVersionPath = given(packet.downloadVersionPath.raw());
        if (!config.apply(change))
            return;
        // The line shows what the configuration now holds, not what was sent, so a field sent
        // empty shows the value that was kept.
        LOG_SEV(info) << "autoupdate params updated: ( IP: " << Logging::ClientTextView(config.updateServer())
                      << ", DOWNLOAD_VERSION_PATH: " << Logging::ClientTextView(config.downloadVersionPath())
                      << ", CHECK_VERSION_PATH:" << Logging::ClientTextView(config.checkVersionPath()) << ")";
    });
}

void ResetAutoUpdateParamsHandler::handle(Packets::RequestStream&, std::vector<std::uint8_t>& reply,
                                          const std::vector<std::uint8_t>&) {
    runGuarded("ResetAutoUpdateParamsHandler", reply, [] {
        // The request's body is not read; the whole auto-update configuration goes back to what
        // resetAutoUpdateConfig sets.
        ConfigInfo::instance().resetAutoUpdateConfig();
        LOG_SEV(info) << "reset autoupdate params to default values";
    });
}

void DownloadVersionHandler::handle(Packets::RequestStream&, std::vector<std::uint8_t>&,
                                    const std::vector<std::uint8_t>&) {
    // This handler runs without runGuarded, so whatever startAutoUpdate throws reaches the caller;
    // the reply is never touched.
    startAutoUpdate(true);
}

void ProxyInfoHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                              const std::vector<std::uint8_t>&) {
    Packets::Incoming::ProxyInfoPacket packet;
    // As with the auto-update setter, a short body is refused before any field changes.
    Packets::refuseIfBodyEnded(Packets::Incoming::parseProxyInfoPacket(request, packet));
    runGuarded("ProxyInfoHandler", reply, [&] {
        ConfigInfo& config = ConfigInfo::instance();
        ConfigInfo::Change change;
        // Any nonzero byte turns the proxy on; for example, 2 gives true.
        change.useProxy = packet.useProxy != 0;
        change.proxyIP = packet.proxyAddress.raw();
        // All three proxy fields are always given, so unlike the auto-update texts none of them is
        // kept from before.
        change.proxyPort = static_cast<int>(packet.proxyPort);
        // Refused whole when the address is, with an error line.
        if (!config.apply(change))
            return;
        // Logged from the stored values after apply, with useProxy printed as 1 or 0.
        LOG_SEV(info) << "receive proxy info: (use proxy: " << (config.useProxy() ? 1 : 0)
                      << ", proxyIP: " << Logging::ClientTextView(config.proxyIP()) << ", proxyPort: " << config.proxyPort() << ")";
    });
}

}  // namespace Handlers
