/*
 * Reads an option tree request: a head with date, symbol, root and expiration count, then each
 * expiration's date and strike count followed by that many strike records. The head must be read
 * first, since walkOptionTree takes its count from it and reads on from where it left the stream.
 * The walk reports each record to a visitor and stops at the first one that fails to read or to
 * validate, which the visitor also receives. countOptionTreeStrikes repeats the walk on a by-value
 * copy of the stream to learn the strike total in advance.
 */
#include "packets/OptionTreePacket.h"

#include <cmath>

#include "models/RequestStop.h"
#include "packets/OptionKeyExpiry.h"
#include "packets/RequestReaders.h"

namespace Packets::Incoming {

namespace {

bool validExpiration(const OptionTreeExpiration& e) {
    return representableExpiry(e.year, e.month, e.day) && e.optionCount >= 0 &&
           e.optionCount <= MAX_OPTION_TREE_STRIKES;
}

bool validStrike(const OptionTreeStrikeRecord& r) {
    // NaN and infinity fail isfinite; zero, negative zero and negative prices fail the > 0 test.
    return r.callId != 0 && r.putId != 0 && std::isfinite(r.strike) && r.strike > 0.0f;
}

RequestStream& readExpiration(RequestStream& in, OptionTreeExpiration& e) {
    // Reset first because the readers keep a field they cannot fill, so a short record reads as
    // zeros rather than the previous record's values.
    e = OptionTreeExpiration{};
    readWord(in, e.year);
    readByte(in, e.month);
    readByte(in, e.day);
    return readDword(in, e.optionCount);
}

RequestStream& readStrike(RequestStream& in, bool wideIds, OptionTreeStrikeRecord& r) {
    r = OptionTreeStrikeRecord{};
    if (wideIds) {
        readQword(in, r.callId);
        readQword(in, r.putId);
    } else {
        // Read signed so the widening sign-extends: a wire id of 0xFFFFFFFF becomes -1.
        std::int32_t call = 0, put = 0;
        readDword(in, call);
        readDword(in, put);
        r.callId = call;
        r.putId = put;
    }
    readDword(in, r.strike);
    return readByte(in, r.deliveryMode);
}

}  // namespace

RequestStream& readOptionTreeHead(RequestStream& in, OptionTreeHead& head) {
    readQword(in, head.date);
    readString(in, head.symbol);
    readString(in, head.root);
    return readDword(in, head.expirationCount);
}

void walkOptionTree(RequestStream& in, const OptionTreeHead& head, bool wideIds, OptionTreeVisitor& visitor) {
    OptionTreeExpiration expiry;
    OptionTreeStrikeRecord record;
    // A zero or negative count walks nothing.
    for (std::int32_t i = 0; i < head.expirationCount; ++i) {
        if (!readExpiration(in, expiry) || !validExpiration(expiry)) {
            visitor.invalidExpiration(expiry);
            return;
        }
        models::giveWayIfStopping();
        visitor.expiration(expiry);
        for (std::int32_t j = 0; j < expiry.optionCount; ++j) {
            models::giveWayIfStopping();
            if (!readStrike(in, wideIds, record) || !validStrike(record)) {
                visitor.invalidStrike(expiry, record);
                return;
            }
            visitor.strike(expiry, record);
        }
    }
}

std::uint64_t countOptionTreeStrikes(RequestStream in, const OptionTreeHead& head, bool wideIds) {
    class Counter : public OptionTreeVisitor {
    public:
        void expiration(const OptionTreeExpiration&) override {}
        void strike(const OptionTreeExpiration&, const OptionTreeStrikeRecord&) override { ++strikes; }
        void invalidExpiration(const OptionTreeExpiration&) override {}
        void invalidStrike(const OptionTreeExpiration&, const OptionTreeStrikeRecord&) override {}
        std::uint64_t strikes = 0;
    } counter;
    walkOptionTree(in, head, wideIds, counter);
    return counter.strikes;
}

}  // namespace Packets::Incoming
