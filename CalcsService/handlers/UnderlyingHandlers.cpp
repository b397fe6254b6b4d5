/*
 * Handlers that pass per-underlying data to the library: stock settings, delivery formulas, the
 * root-to-underlying map, a reset and a stock dump. Settings and formulas go through checks in
 * order: sizes against RequestLimits, texts against what the library takes, record room for
 * formulas, then the model's store. They reach the library only after every check passes, so a
 * refused request is never passed to it. The map and dump handlers run without a guard and write
 * no reply.
 */
#include "handlers/UnderlyingHandlers.h"

#include <sstream>
#include <string>
#include <utility>

#include "CalcDll/BrkCalcDll.h"
#include "Logging/ClientText.h"
#include "calcdll_api/DllBridge.h"
#include "calcdll_api/LibraryRecordRoom.h"
#include "calcdll_api/LibraryText.h"
#include "calcdll_api/LibraryRequests.h"
#include "calcdll_api/SettingsFeed.h"
#include "handlers/HandlerGuard.h"
#include "models/Calculations.h"
#include "packets/DeliveryFormulaPacket.h"
#include "packets/RequestLimits.h"
#include "packets/RequestReaders.h"
#include "packets/Root2UnderlyingMapPacket.h"
#include "packets/StockSettingsPacket.h"

namespace Handlers {

namespace {

// The process's one Calculations, which holds the stored settings that findSettings returns.
Calculations& model() { return CalculationsSingleton::get_mutable_instance(); }

// The line that tells what a settings request brings: its sizes, flags and rate pairs.
std::string receivedText(const Packets::Incoming::StockSettingsPacket& packet) {
    std::ostringstream text;
    text << "received settings for " << packet.symbol
         << ", expires: " << packet.expirations.size() << ", divs: " << packet.dividendDates.size()
         << ", useUserInputs: " << (packet.useUserInputs != 0 ? 1 : 0) << ", ratesSource: " << packet.ratesSource
         << ", rates: " << packet.rates1.size() << " : ";
    // Pairs are printed by index over rates1's length. For example, rates1 {1,2} with rates2
    // {0.5,0.6} give a new line and then "(1,0.5) (2,0.6) ".
    for (std::size_t i = 0; i < packet.rates1.size(); ++i)
        text << (i == 0 ? "\n\t" : "") << "(" << packet.rates1[i] << "," << packet.rates2[i] << ") ";
    return text.str();
}

}  // namespace

void SetStockSettingsHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                                     const std::vector<std::uint8_t>&) {
    runGuarded("SetStockSettingsHandler", reply, [&] {
        // Parsed whole and checked before anything is stored: a refused request changes nothing.
        Packets::Incoming::StockSettingsPacket packet;
        if (!Packets::Incoming::parseStockSettingsPacket(request, packet)) {
            LOG_SEV(error) << "settings for " << packet.symbol
                           << " refused: the packet ends inside them";
            return;
        }
        // The request is refused when either list is over its cap; a list exactly at the cap
        // passes.
        if (packet.expirations.size() > Packets::Incoming::MAX_SETTINGS_EXPIRATIONS ||
            packet.dividendDates.size() > Packets::Incoming::MAX_SETTINGS_DIVIDENDS) {
            LOG_SEV(error) << "settings for " << packet.symbol << " refused: "
                           << packet.expirations.size() << " expirations and " << packet.dividendDates.size()
                           << " dividends, at most " << Packets::Incoming::MAX_SETTINGS_EXPIRATIONS << " and "
                           << Packets::Incoming::MAX_SETTINGS_DIVIDENDS;
            return;
        }
        // A symbol longer than MAX_LIBRARY_SYMBOL_LENGTH stops the request here, before anything
        // is stored; the label is passed on to fitsLibraryText.
        if (!Bridge::fitsLibraryText(packet.symbol, Bridge::MAX_LIBRARY_SYMBOL_LENGTH, "settings symbol"))
            return;
        // The line and the symbol are taken before the packet is moved into the store, because the
        // packet is not read after the move.
        const std::string received = receivedText(packet);
        const Logging::ClientText symbol = packet.symbol;
        // applySettings returns a reason when it refuses and nothing when it stores the packet.
        if (const auto refusal = model().settings().applySettings(std::move(packet))) {
            LOG_SEV(error) << "settings for " << symbol << " refused: " << *refusal;
            return;
        }
        LOG_SEV(info) << received;
        // The entry was just stored and entries are never removed, so findSettings finds it here;
        // the library is given the stored record.
        setSettings(symbol, *model().findSettings(symbol.raw()));
    });
}

void SetDeliveryFormulaHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>& reply,
                                       const std::vector<std::uint8_t>&) {
    runGuarded("SetDeliveryFormulaHandler", reply, [&] {
        Packets::Incoming::DeliveryFormulaPacket packet;
        Packets::Incoming::parseDeliveryFormulaPacket(request, packet);
        const Logging::ClientText& symbol = packet.symbol;
        const Logging::ClientText& formula = packet.formula;
        // Logged before the checks, so a formula that is then refused still shows in the log.
        LOG_SEV(info) << "SetDeliveryFormulaHandler:" << symbol << "-" << formula;
        if (packet.components.size() > Packets::Incoming::MAX_DELIVERY_COMPONENTS) {
            LOG_SEV(error) << "delivery formula " << formula << " of " << symbol << " refused: "
                           << packet.components.size() << " components, at most "
                           << Packets::Incoming::MAX_DELIVERY_COMPONENTS;
            return;
        }
        // Texts the library cannot take are refused before the formula is kept.
        if (!Bridge::deliveryFormulaFits(packet.symbol, packet.formula, packet.components))
            return;
        // The library keeps a record for the symbol and each component. Counted before the store takes
        // the formula, so that neither keeps what the other refused; a formula the store then refuses
        // leaves its names counted until the library releases its records.
        Bridge::NewRecords records;
        // The symbol is counted along with each component's name, so N components ask for room for
        // N+1 symbols.
        records.symbols.push_back(packet.symbol.raw());
        for (const auto& component : packet.components)
            records.symbols.push_back(component.first.raw());
        if (const auto refusal = Bridge::libraryRecordRoom().admit(records)) {
            LOG_SEV(error) << "delivery formula " << formula << " of " << symbol << " refused: " << *refusal;
            return;
        }
        if (const auto refusal = model().settings().setDeliveryFormula(packet.symbol.raw(), packet.formula.raw(),
                                                                         packet.formulaValue, packet.components)) {
            LOG_SEV(error) << "delivery formula " << formula << " of " << symbol << " refused: " << *refusal;
            return;
        }
        // The library gets the formula only once the store has taken it; the cash amount is passed
        // by address.
        setDeliveryFormula(packet.symbol, packet.formula, &packet.cashAmount, packet.components);
    });
}

// The library's failures reach the packet processor's catch.
void Root2UnderlyingMapHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>&,
                                       const std::vector<std::uint8_t>&) {
    Packets::Incoming::Root2UnderlyingMapPacket packet;
    Packets::Incoming::parseRoot2UnderlyingMapPacket(request, packet);
    LOG_SEV(info) << "Loaded root to underling mapping:" << packet.count;
    // All parsed pairs are handed to the library in one call; count is used only for the log line.
    Bridge::mapRootsToUnderlyings(packet.pairs);
}

void ResetDataHandler::handle(Packets::RequestStream&, std::vector<std::uint8_t>& reply,
                              const std::vector<std::uint8_t>&) {
    // Whatever Bridge::Reset throws is caught and logged by runGuarded, leaving the reply empty.
    runGuarded("ResetDataHandler", reply, [] { Bridge::Reset(); });
}

// The library's failures reach the packet processor's catch.
void DumpStockHandler::handle(Packets::RequestStream& request, std::vector<std::uint8_t>&,
                              const std::vector<std::uint8_t>&) {
    Logging::ClientText symbol;
    // The symbol is the request's only field; it is read with readString and passed to DumpStock
    // as a C string.
    Packets::readString(request, symbol);
    CBrkCalcDll::Instance().DumpStock(symbol.raw().c_str());
}

}  // namespace Handlers
