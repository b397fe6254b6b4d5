/*
 * Turns each feed message into record updates. The shared tape clock is first advanced from the
 * message time. The type byte is then split into a record class and a subtype. Stock and index
 * messages go to the underlying path, which finds or creates the underlying record, applies a
 * trade or quote, and posts the underlying together with any options waiting on its price. Option
 * messages go to the option path, which stores the quote, refreshes the user volatility and
 * underlying price on the option, and posts it and, for a European pair, its partner.
 */
#include "records/FeedProcessing.h"

#include <cmath>

#include "calendar/TapeClock.h"
#include "container/FixedText.h"
#include "records/HostCallbacks.h"
#include "records/OptionRecord.h"
#include "records/RecordProcessor.h"
#include "records/RecordRegistry.h"
#include "records/UnderlyingRecord.h"

namespace {

enum ERecordClass { eClassStock = 2, eClassOption = 4, eClassIndex = 7 };
enum ESubtype { eTrade = 1, eQuote = 2 };

// The time is packed as HHMMSSmmm in one integer: 93015250 gives hour 9, minute 30, second 15 and
// millisecond 250.
void SetTapeTime(uint32_t time) {
    const int hour = static_cast<int>(time / 10000000);
    const int minute = static_cast<int>(time % 10000000 / 100000);
    const int second = static_cast<int>(time % 100000 / 1000);
    const int millisecond = static_cast<int>(time % 1000);
    // A time of day that cannot be keeps the previous one.
    if (hour > 23 || minute > 59 || second > 59)
        return;
    CTapeClock::Instance().SetTimeOfDay(hour, minute, second, millisecond);
}

void ProcessUnderlyingMessage(const FeedMessage& message, int subtype, int64_t foreignId) {
    CRecordRegistry& registry = CRecordRegistry::Instance();
    // The key is fixed-width text, so FixedText bounds the read to the field's size rather than
    // relying on a terminator.
    const std::string symbol = FixedText(message.key, sizeof message.key);
    CBaseUnderlyingRecord* underlying = registry.FindUnderlyingRecord(symbol);
    if (!underlying) {
        // A newly created underlying gets its option data before any price is applied to it; if
        // creation fails, the message is dropped.
        underlying = registry.CreateBrkUnderlyingRecord(symbol, foreignId);
        if (!underlying)
            return;
        underlying->GetOrCreateOptionData();
    }
    const bool feedFlag = message.flag != 0;
    // A subtype that is neither trade nor quote applies nothing to the underlying.
    CBaseUnderlyingRecord::SPriceChange change;
    if (subtype == eTrade)
        change = underlying->ApplyTrade(message.last, feedFlag);
    else if (subtype == eQuote)
        change = underlying->ApplyQuote(message.bid, message.ask, feedFlag);
    // Only a price change that the underlying actually stored goes on to post records.
    if (!change.stored)
        return;
    CRecordProcessor& processor = CRecordProcessor::Instance();
    // Options quoted before the underlying, or a component of their deliverable, had a price were
    // calculated without one.
    if (change.firstUsablePrice)
        for (CBaseOptionRecord* option : underlying->GiveFirstPriceToQuotedOptions())
            processor.Post(option);
    if (change.deliveryPriceArrived)
        for (CBaseOptionRecord* option : underlying->QuotedOptionsDeliveringThis())
            processor.Post(option);
    // The underlying is posted after the options it unblocked.
    processor.Post(underlying);
}

void ProcessOptionMessage(const FeedMessage& message, int subtype, int id32, int64_t foreignId) {
    CRecordRegistry& registry = CRecordRegistry::Instance();
    // An id32 of -1 means the option is looked up by the 64-bit foreign id instead.
    CBaseOptionRecord* option = registry.FindOptionByForeignId(id32 != -1 ? static_cast<int64_t>(id32) : foreignId);
    // Option trades and messages for unknown options are ignored.
    if (!option || subtype != eQuote)
        return;
    const double bid = message.bid;
    const double ask = message.ask;
    // A non-finite bid or ask is dropped before anything is stored, so the previous quote stays.
    if (!std::isfinite(bid) || !std::isfinite(ask))
        return;
    const bool moved = option->SetQuote(bid, ask);

    if (const PFN_USER_VOLATILITY_CALLBACK userVolatility = CHostCallbacks::Instance().UserVolatility()) {
        double volatility = 0.0;
        // The host fills in the volatility for this foreign id. A non-finite answer counts as 0,
        // and any change from the stored value marks the option dirty.
        userVolatility(foreignId, &volatility);
        if (!std::isfinite(volatility))
            volatility = 0.0;
        if (volatility != option->UserVolatility())
            option->SetDirty();
        option->SetUserVolatility(volatility);
    }
    if (CBaseUnderlyingRecord* underlying = option->m_pUnderlyingRecord) {
        if (underlying->HasOptionData()) {
            // The option's underlying value is refreshed only once the underlying has option data.
            option->SetUnderlyingValue(underlying->CalcPrice());
            // The underlying's first price, stored meanwhile, may have been handed to this option
            // and overwritten just now.
            option->TakeFirstUnderlyingPrice(underlying->CalcPrice());
        }
    }
    CRecordProcessor& processor = CRecordProcessor::Instance();
    processor.Post(option);
    // A European pair prices on the underlying that both quotes imply.
    if (moved)
        if (CBaseOptionRecord* pair = option->PairPricedOnThisQuote())
            processor.Post(pair);
}

}  // namespace

void ProcessFeedMessage(const FeedMessage& message, int id32, int64_t foreignId) {
    SetTapeTime(message.time);
    // The top bits give the record class and the low five bits the subtype: type 65 is class 2 (a
    // stock) with subtype 1 (a trade).
    const int recordClass = message.type >> 5;
    const int subtype = message.type & 0x1f;
    if (recordClass == eClassStock || recordClass == eClassIndex)
        ProcessUnderlyingMessage(message, subtype, foreignId);
    else if (recordClass == eClassOption)
        ProcessOptionMessage(message, subtype, id32, foreignId);
}
