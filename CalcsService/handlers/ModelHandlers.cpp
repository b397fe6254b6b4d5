/*
 * Handlers for the model's computations: each parses its request, runs it on the process's
 * Calculations instance (or the 2D risk chart) and serializes the result into `reply` under
 * `requestId`. They differ in how failures end. runGuarded empties the reply and logs any throw.
 * dropIfStopped handles only a stop or an overrun budget and lets other failures pass to the
 * caller. RiskTableHandler wraps dropIfStopped in its own catch that logs the exception's text.
 * Before the heavy work, the larger requests pass a description of their size to
 * describeCurrentRequest.
 */
#include "handlers/ModelHandlers.h"

#include <cstdint>
#include <exception>
#include <string>

#include "Logging/ClientText.h"
#include "handlers/HandlerGuard.h"
#include "models/Calculations.h"
#include "models/RequestStop.h"
#include "models/RiskChart/RiskChart2D.h"
#include "packets/Replies.h"

namespace Handlers {

namespace {

// The calc members are non-const and some change the packet they are given, so the mutable
// instance is needed.
Calculations& model() { return CalculationsSingleton::get_mutable_instance(); }

}  // namespace

// The calculator's failures reach the packet processor's catch; a stop drops the request.
void OptionCalculatorHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                                     const std::vector<std::uint8_t>& requestId) {
    dropIfStopped("OptionCalculatorHandler", reply, [&] {
        Packets::Incoming::OptionCalculatorPacket packet;
        Packets::Incoming::parseOptionCalculatorPacket(request, packet);
        Packets::Outgoing::OptionCalculatorResult result;
        model().calcOptionCalculator(packet, result);
        // Serialization comes last, so a throw in the calculation leaves the reply unwritten, and
        // dropIfStopped empties it on a stop.
        Packets::Outgoing::serializeOptionCalculatorResult(result, reply, requestId);
    });
}

void VolatilityHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                               const std::vector<std::uint8_t>& requestId) {
    runGuarded("VolatilityHandler", reply, [&] {
        Packets::Incoming::OptionCalculatorPacket packet;
        Packets::Incoming::parseOptionCalculatorPacket(request, packet);
        double volatility = 0.0;
        model().calcImpliedVolatility(packet, volatility);
        Packets::Outgoing::serializeImpliedVolatilityResult(volatility, reply, requestId);
    });
}

void RiskChartDataHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                                  const std::vector<std::uint8_t>& requestId) {
    runGuarded("RiskChartDataHandler", reply, [&] {
        Packets::Incoming::RiskChartDataPacket packet;
        Packets::Incoming::parseRiskChartDataPacket(request, packet);
        // For example, 3 and 5 positions give "3 and 5 positions".
        models::describeCurrentRequest(std::to_string(packet.positions1.size()) + " and " +
                                       std::to_string(packet.positions2.size()) + " positions");
        VO::ChartDataPoints result;
        model().calcRiskChartData(packet, result);
        Packets::Outgoing::serializeChartDataPoints(result, reply, requestId);
    });
}

void RiskTableHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                              const std::vector<std::uint8_t>& requestId) {
    // The outer catch turns other exceptions into an empty reply and a line with the exception's
    // text, instead of letting them reach the caller. A stop or an overrun budget is still handled
    // inside dropIfStopped first.
    try {
        dropIfStopped("RiskTableHandler", reply, [&] {
            Packets::Incoming::RiskTablePacket packet;
            Packets::Incoming::parseRiskTablePacket(request, packet);
            models::describeCurrentRequest(std::to_string(packet.slidePrices.size()) + " slides, " +
                                           std::to_string(packet.positions.size()) + " positions");
            Packets::Outgoing::RiskTableResult result;
            // calcRiskTable changes the packet's positions (unified times, marked trade prices or
            // sorted), which is why the packet is not const.
            model().calcRiskTable(packet, result);
            Packets::Outgoing::serializeRiskTableResult(result, reply, requestId);
        });
    } catch (const std::exception& e) {
        reply.clear();
        LOG_SEV(error) << "RiskTableHandler::handle" << Logging::ClientTextView(e.what());
    } catch (...) {
        reply.clear();
        LOG_SEV(fatal) << "RiskTableHandler cauth unknown exception, SEH?";
    }
}

void GreeksByExpirationHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                                       const std::vector<std::uint8_t>& requestId) {
    runGuarded("GreeksByExpirationHandler", reply, [&] {
        Packets::Incoming::GreeksByExpirationPacket packet;
        Packets::Incoming::parseGreeksByExpirationPacket(request, packet);
        // For example, 12 positions give "12 positions".
        models::describeCurrentRequest(std::to_string(packet.positions.size()) + " positions");
        Packets::Outgoing::GreeksByExpirationResult result;
        model().calcGreeksByExpiration(packet, result);
        Packets::Outgoing::serializeGreeksByExpirationResult(result, reply, requestId);
    });
}

// The chart's failures reach the packet processor's catch; a stop drops the request.
void RiskChart2DHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                                const std::vector<std::uint8_t>& requestId) {
    // The packet is parsed outside dropIfStopped, so a failed parse returns with no reply written,
    // and a parser throw goes straight to the caller.
    Packets::Incoming::RiskChart2DInputsPacket packet;
    if (!Packets::Incoming::parseRiskChart2DInputsPacket(request, packet))
        return;  // the parser has logged why
    // The description is built from the parsed inputs before the chart runs, so it is already set
    // while the calculation is under way.
    models::describeCurrentRequest(Packets::Incoming::describeRiskChart2D(packet));
    dropIfStopped("RiskChart2DHandler", reply, [&] {
        Packets::Outgoing::RiskChart2DResult result;
        models::RiskChart::calcRiskChart2D(packet, result);
        Packets::Outgoing::serializeRiskChart2DResult(result, reply, requestId);
    });
}

}  // namespace Handlers
