/*
 * Parses a RISK_2D request body into a RiskChart2DInputsPacket. The body holds fixed fields, then
 * a counted list of underlying blocks, then volatility-shift pairs closed by a 0.0 key. Each
 * underlying block holds its prices, its positions and its expiration skew blocks, also closed by
 * a 0.0 key. parseRiskChart2DInputsPacket drives the readers in wire order and checks the stream
 * after the fixed fields and after the closing key. It refuses the request when steps+1 axis
 * points exceed MAX_RISK_2D_POINTS, which is checked before any underlying is read, or when the
 * bounded reply size exceeds MAX_REPLY_SIZE, which is checked after everything is parsed.
 */
#include "packets/RiskChart2DPacket.h"

#include <cmath>

#include "Logging/Log.h"
#include "models/RequestStop.h"
#include "packets/PositionList.h"
#include "packets/RequestReaders.h"
#include "packets/RiskChart2DResult.h"

namespace Packets::Incoming {

namespace {

using VO::RiskChart::ExpiryCurve;
using VO::RiskChart::ExpiryCurvePoint;
using VO::RiskChart::PerStockInfo;

// The fewest bytes an underlying block takes: two empty strings, the fixed fields, two zero
// counts and the closing key.
constexpr std::size_t STOCK_BLOCK_MIN_WIRE_SIZE = 4 + 4 + 8 + 8 + 4 + 1 + 4 + 4 + 8;

// Wire order is two call prices, the strike, then two put prices; the returned stream is the same
// object, so the caller tests it once after all five reads.
RequestStream& readCurvePoint(RequestStream& in, ExpiryCurvePoint& point) {
    readQword(in, point.callPrice1);
    readQword(in, point.callPrice2);
    readQword(in, point.strike);
    readQword(in, point.putPrice1);
    return readQword(in, point.putPrice2);
}

// Expiration blocks up to the closing key 0.0. Every block consumes bytes, so a body without the
// closing key ends the loop by failing the stream.
RequestStream& readExpiryCurves(RequestStream& in, PerStockInfo& stock) {
    double key = 0.0;
    // The loop ends on a failed key read or on the closing key 0.0; with keys 30000.0 then 0.0,
    // one expiration is stored.
    while (readQword(in, key) && key != 0.0) {
        models::giveWayIfStopping();
        std::uint8_t count = 0;
        // Value-initialised, so slots past the sent count stay zero: a count of 3 leaves points[3]
        // and points[4] all 0.0.
        ExpiryCurve points{};
        readByte(in, count);
        // Every sent point is consumed so the next key lines up, but only the first five are kept:
        // a count of 7 reads seven points and drops two.
        for (std::size_t i = 0; i < count && in; ++i) {
            ExpiryCurvePoint point;
            readCurvePoint(in, point);
            if (i < points.size())
                points[i] = point;
        }
        // A block cut short by the end of the body is not stored.
        if (!in)
            break;
        if (count > points.size())
            LOG_SEV(warning) << "RISK_2D " << stock.symbol << ": expiration " << key
                             << " has " << unsigned(count)
                             << " skew points, the first " << points.size() << " kept";
        // Checked after the points were read, so their bytes are still consumed; a NaN key would
        // break std::map ordering, since NaN compares false with every value.
        if (std::isnan(key)) {
            LOG_SEV(warning) << "RISK_2D " << stock.symbol
                             << ": skew points under a NaN expiration skipped";
            continue;
        }
        // A repeated expiration overwrites the earlier block.
        stock.curves[key] = points;
    }
    return in;
}

// points is the axis size, steps+1, already bounded by the caller.
RequestStream& readStock(RequestStream& in, PerStockInfo& stock, std::uint64_t points) {
    std::uint32_t priceCount = 0;
    readString(in, stock.symbol);
    readString(in, stock.text2);
    readQword(in, stock.pctPerStep);
    readQword(in, stock.currentPrice);
    readDword(in, stock.stockQty);
    readByte(in, stock.keepTradePrices);
    if (readDword(in, priceCount))
        readList<sizeof(double)>(in, priceCount, stock.prices, &readQword<double>);
    // Example: steps 10 gives 11 points; a list of 15 prices keeps the first 11.
    if (stock.prices.size() > points) {
        // Each axis point has one slot in every curve.
        LOG_SEV(warning) << "RISK_2D " << stock.symbol << ": " << stock.prices.size()
                         << " prices for " << points
                         << " points, the first " << points << " used";
        stock.prices.resize(static_cast<std::size_t>(points));
    }
    readPositionList(in, stock.positions);
    // Skew blocks are the last part of an underlying block, ended by their own 0.0 key.
    return readExpiryCurves(in, stock);
}

// Shift pairs up to and including the pair whose key is 0.0.
RequestStream& readVolShifts(RequestStream& in, RiskChart2DInputsPacket& packet) {
    double key = 0.0;
    // Do-while, so the pair whose key is 0.0 is stored too, as the shift of expiration 0.0.
    do {
        models::giveWayIfStopping();
        double value = 0.0;
        readQword(in, key);
        if (!readQword(in, value))
            break;
        // continue in a do-while jumps to the condition, and NaN != 0.0 holds, so reading goes on
        // with the next pair.
        if (std::isnan(key)) {
            LOG_SEV(warning) << "RISK_2D: volatility shift under a NaN expiration skipped";
            continue;
        }
        // With useVolShifts 0, the keys are still recorded, each with a shift of 0.0.
        packet.volShifts[key] = packet.useVolShifts != 0 ? value : 0.0;
    } while (key != 0.0);
    return in;
}

}  // namespace

std::string describeRiskChart2D(const RiskChart2DInputsPacket& packet) {
    std::size_t positions = 0, curves = 0;
    for (const auto& stock : packet.stocks) {
        positions += stock->positions.size();
        curves += stock->curves.size();
    }
    // steps+1 is formed in 64 bits, so steps 4294967295 reports 4294967296 points rather than 0.
    return std::to_string(packet.stocks.size()) + " underlyings, " + std::to_string(positions) + " positions, " +
           std::to_string(std::uint64_t{packet.steps} + 1) + " points, " + std::to_string(curves) + " skew blocks" +
           (packet.skipStrikeTables == 0 ? ", strike tables" : "");
}

// Fields are read in wire order; the first failure is reported by the checks below, and no partial
// packet is flagged in any other way.
RequestStream& parseRiskChart2DInputsPacket(RequestStream& in, RiskChart2DInputsPacket& packet) {
    std::int32_t stockCount = 0;
    readDword(in, packet.skipStrikeTables);
    readDword(in, packet.volMode);
    readDword(in, packet.steps);
    readQword(in, packet.basePrice);
    readQword(in, packet.evalTime);
    readQword(in, packet.refTime);
    readByte(in, packet.useVolShifts);
    readDword(in, stockCount);
    if (!in) {
        LOG_SEV(error) << "RISK_2D request ends inside its fixed fields: refused";
        return in;
    }
    // Widened before adding 1, so steps UINT32_MAX cannot wrap to 0 points and slip past the
    // bound.
    const std::uint64_t points = std::uint64_t{packet.steps} + 1;
    if (points > MAX_RISK_2D_POINTS) {
        LOG_SEV(error) << "RISK_2D request with " << packet.steps << " steps: more than " << MAX_RISK_2D_POINTS
                       << " points refused";
        // Refusing fails the stream, which is how the caller learns the request is to be refused.
        in.refuse();
        return in;
    }

    // A fresh PerStockInfo is made for each block; points is captured so every block's prices are
    // cut to the same axis.
    const auto readStockBlock = [points](RequestStream& s, std::shared_ptr<PerStockInfo>& stock) -> RequestStream& {
        stock = std::make_shared<PerStockInfo>();
        return readStock(s, *stock, points);
    };
    // A negative count reads no underlyings; the fewest bytes a block takes is given to readList
    // with the count.
    readList<STOCK_BLOCK_MIN_WIRE_SIZE>(in, static_cast<std::uint64_t>(std::max(stockCount, 0)), packet.stocks,
                                        readStockBlock);
    readVolShifts(in, packet);
    if (!in) {
        LOG_SEV(error) << "RISK_2D request ends before its closing key: refused";
        return in;
    }
    std::size_t positions = 0;
    for (const auto& stock : packet.stocks)
        positions += stock->positions.size();
    // The bound is taken from the parsed packet, so it reflects dropped points and cut price
    // lists.
    const std::uint64_t replySize = Outgoing::riskChart2DReplySizeBound(packet);
    if (replySize > MAX_REPLY_SIZE) {
        LOG_SEV(error) << "RISK_2D request of " << packet.stocks.size() << " underlyings, " << points << " points and "
                       << positions << " positions: a reply of up to " << replySize << " bytes, more than "
                       << MAX_REPLY_SIZE << ", refused";
        in.refuse();
    }
    return in;
}

}  // namespace Packets::Incoming
