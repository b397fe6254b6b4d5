/*
 * Handles the v2 and v3 individual-option theos-and-greeks requests. Each version parses its
 * packet with the matching parser overload and hands it to feedIndividualOptions, and neither
 * writes a reply. A stop is rethrown so the request is dropped like any stopped one. Every other
 * failure is only logged here, and the session goes on.
 */
#include "handlers/IndividualOptionsHandler.h"

#include <exception>

#include <boost/exception/exception.hpp>

#include "Logging/ClientText.h"
#include "Logging/Log.h"
#include "calcdll_api/IndividualOptionsFeed.h"
#include "models/RequestStop.h"

namespace Handlers {

namespace {

using Packets::RequestStream;
namespace Incoming = Packets::Incoming;

// The overloads are chosen by packet type, so one template body serves both protocol versions.
RequestStream& parse(RequestStream& in, Incoming::v2::CalculateIndividualOptionTheosAndGreeksPacket& packet) {
    return Incoming::parseIndividualOptionTheosAndGreeks(in, packet);
}

RequestStream& parse(RequestStream& in, Incoming::v3::CalculateIndividualOptionTheosAndGreeksPacket& packet) {
    return Incoming::parseIndividualOptionTheosAndGreeksV3(in, packet);
}

}  // namespace

template <class Packet>
void IndividualOptionsHandler<Packet>::handle(RequestStream& request, std::vector<std::uint8_t>&,
                                              const std::vector<std::uint8_t>&) {
    try {
        Packet packet;
        parse(request, packet);
        feedIndividualOptions(packet);
    } catch (const models::RequestStopped&) {
        // The stop must be caught before std::exception so that it is not swallowed by the logging
        // catches below.
        throw;  // dropped as every stopped request is
    } catch (const boost::exception&) {
        LOG_SEV(error) << "CalculateIndividualTheoasAndGreeksHandler boost exception";
    } catch (const std::exception& e) {
        LOG_SEV(error) << "CalculateIndividualTheoasAndGreeksHandler exception : " << Logging::ClientTextView(e.what());
    } catch (...) {
        LOG_SEV(fatal) << "CalculateIndividualTheoasAndGreeksHandler cauth unknown exception, SEH?";
    }
}

// Both versions are instantiated here, so the template's body can stay in this file.
template class IndividualOptionsHandler<Incoming::v2::CalculateIndividualOptionTheosAndGreeksPacket>;
template class IndividualOptionsHandler<Incoming::v3::CalculateIndividualOptionTheosAndGreeksPacket>;

}  // namespace Handlers
