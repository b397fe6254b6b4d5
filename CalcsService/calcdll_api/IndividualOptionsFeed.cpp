/*
 * Turns an individual-options snapshot into library input. It first sets the library's global date
 * from the packet time, then admits each underlying whose symbol fits into the record room. For
 * every underlying it then sends one stock or index message, followed by a quote message for each
 * option of each expiration. All messages carry the same HHMMSSmmm wall-clock time, derived once
 * from the packet. If the room refuses the request, nothing is sent, so the library and the room's
 * counts stay in step.
 */
#include "calcdll_api/IndividualOptionsFeed.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "CalcDll/BrkCalcDll.h"
#include "Logging/ClientText.h"
#include "Logging/Log.h"
#include "calcdll_api/LibraryRecordRoom.h"
#include "calcdll_api/LibraryText.h"
#include "calcdll_api/OptionKeys.h"
#include "calcdll_api/UserVolatilityCache.h"
#include "calcdll_api/WireTime.h"
#include "models/IndexSymbol.h"
#include "models/RequestStop.h"

namespace {

using Packets::Incoming::IndividualOption;
using Packets::Incoming::UnderlyingBlock;

// FeedMessage type bytes: record class in the top three bits, subtype in the low five.
constexpr std::uint8_t kClassOption = 0x80;
constexpr std::uint8_t kClassStock = 0x40;
constexpr std::uint8_t kClassIndex = 0xE0;
constexpr std::uint8_t kTrade = 1;
constexpr std::uint8_t kQuote = 2;
constexpr std::uint8_t kOptionMarker = 0xFE;
// No record id of the library's own: it finds records by symbol or foreign id.
constexpr int kNoId32 = -1;
constexpr std::int64_t kNoForeignId = -1;

// The local wall-clock time of the request as HHMMSSmmm.
std::uint32_t wallClock(const std::tm& fields, std::int64_t milliseconds) {
    // Example: 14:05:09 with 250 ms gives ((14*100+5)*100+9)*1000+250 = 140509250.
    return static_cast<std::uint32_t>(((fields.tm_hour * 100 + fields.tm_min) * 100 + fields.tm_sec) * 1000 +
                                      milliseconds);
}

void feedUnderlying(const Logging::ClientText& symbol, const UnderlyingBlock& block, std::uint32_t time) {
    FeedMessage message{};
    // A block whose price equals its last trade is sent as a trade carrying only last; any other
    // block is sent as a quote carrying bid and ask.
    const bool trade = block.price == block.last;
    // Index symbols and stocks differ only in the class bits; the low bits still say trade or
    // quote.
    const std::uint8_t recordClass = models::isIndexSymbol(symbol) ? kClassIndex : kClassStock;
    message.type = static_cast<std::uint8_t>(recordClass | (trade ? kTrade : kQuote));
    message.flag = 1;
    message.time = time;
    // The zeroed message pads the key with NULs; the caller has already refused symbols longer
    // than MAX_LIBRARY_SYMBOL_LENGTH.
    std::memcpy(message.key, symbol.raw().data(), symbol.size());
    if (trade) {
        message.last = block.last;
    } else {
        message.bid = block.bid;
        message.ask = block.ask;
    }
    CBrkCalcDll::Instance().ProcessMessage(&message, kNoId32, kNoForeignId);
}

void sendOptionQuote(const IndividualOption& option, const std::tm& expiry, std::uint32_t time,
                     const Logging::ClientText& root) {
    // tm_year counts from 1900 and tm_mon is already 0-based, matching makeOptionKey's month; a
    // date or strike the key cannot hold skips only this one option.
    const auto key = Bridge::makeOptionKey(root, expiry.tm_year + 1900, expiry.tm_mon, expiry.tm_mday, option.strike,
                                           option.isPut != 0);
    if (!key)
        return;
    // For the message: the library asks for it while it takes the quote.
    const Bridge::UserVolatilityOffer offer(option.foreignId, option.userVolatility);
    // The offer is declared before the message, so it lives until ProcessMessage has returned.
    FeedMessage message{};
    message.type = kClassOption | kQuote;
    message.unused2 = kOptionMarker;
    message.time = time;
    std::memcpy(message.key, &*key, sizeof *key);
    message.bid = option.bid;
    message.ask = option.ask;
    CBrkCalcDll::Instance().ProcessMessage(&message, kNoId32, option.foreignId);
}

void feedExpirationQuotes(const Logging::ClientText& root, std::uint32_t time, const UnderlyingBlock& block) {
    for (const auto& expiry : block.expirations) {
        // An expiration with no local date drops all its options with one warning; the other
        // expirations are still sent.
        const auto moment = Bridge::localMomentOf(expiry.expiration);
        if (!moment) {
            LOG_SEV(warning) << "individual options of " << root << ": expiration " << expiry.expiration
                             << " ms skipped with its " << expiry.options.size() << " options";
            continue;
        }
        for (const IndividualOption& option : expiry.options) {
            // Checked before every option's quote, so a stop is looked at between quotes and not
            // only between underlyings.
            models::giveWayIfStopping();
            sendOptionQuote(option, moment->fields, time, root);
        }
    }
}

}  // namespace

// Sets the library's date from a millisecond timestamp and hands back the whole seconds and the
// local broken-down time through whichever out parameters are non-null. A timestamp that cannot be
// converted throws logic_error before the library is touched.
void setGlobalDate(double timeMs, std::int64_t* seconds, std::tm* fields) {
    const auto moment = Bridge::localMomentOf(timeMs);
    if (!moment)
        throw std::logic_error("can't recognize datetime in CalculateIndividualOptionTheosAndGreeksPacket");
    const DllDate date = Bridge::dllDateOf(moment->fields);
    CBrkCalcDll::Instance().SetGlobalDate(date.year, date.month, date.day);
    if (seconds)
        *seconds = moment->seconds;
    if (fields)
        *fields = moment->fields;
}

void feedIndividualOptions(const Packets::Incoming::IndividualOptionsSnapshot& packet) {
    std::int64_t seconds = 0;
    std::tm fields{};
    setGlobalDate(packet.time, &seconds, &fields);
    // The milliseconds past the whole second: with seconds 86400 and time 86400250.0, this gives
    // 250.
    const auto milliseconds = static_cast<std::int64_t>(packet.time - static_cast<double>(seconds) * 1000.0);
    const std::uint32_t time = wallClock(fields, milliseconds);
    std::vector<const Packets::Incoming::UnderlyingBlocks::value_type*> fed;
    Bridge::NewRecords records;
    for (const auto& entry : packet.blocks) {
        const Logging::ClientText& symbol = entry.first.first;
        // An over-long symbol is dropped from both the fed list and the counted records, so it is
        // neither sent nor counted.
        if (!Bridge::fitsLibraryText(symbol, Bridge::MAX_LIBRARY_SYMBOL_LENGTH, "underlying symbol"))
            continue;
        fed.push_back(&entry);
        records.symbols.push_back(symbol.raw());
    }
    // Each underlying quoted is a record of the library from then on.
    if (const auto refusal = Bridge::libraryRecordRoom().admit(records)) {
        LOG_SEV(error) << "individual options of " << packet.blocks.size() << " underlyings refused: " << *refusal;
        return;
    }
    for (const auto* entry : fed) {
        models::giveWayIfStopping();
        // The block key pairs the underlying symbol with the option root that goes into every
        // option key of the block.
        const auto& [symbol, root] = entry->first;
        feedUnderlying(symbol, entry->second, time);
        feedExpirationQuotes(root, time, entry->second);
    }
}
