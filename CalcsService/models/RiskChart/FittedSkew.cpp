/*
 * For each expiration curve of a stock, implied volatilities are solved at the curve's strikes
 * from mid prices, a cubic spline is fitted through them, and that spline overwrites the
 * volatility of every position sharing the expiration. calcFittedSkewSpline picks one position per
 * expiration to supply the rates, time, dividend and pricing model for the solver. fitSkewSpline
 * solves and fits, then hands the spline to applySkewSpline, which writes the positions in place.
 * Anything that reads position volatilities therefore sees the fitted values only after this runs.
 */
#include "models/RiskChart/FittedSkew.h"

#include <cmath>
#include <sstream>

#include "CalcDll/BrkCalcDll.h"
#include "Logging/Log.h"
#include "models/RequestStop.h"

namespace models::RiskChart {

namespace {

constexpr int MAX_BS_BJ = 4;          // the put points are priced with the larger of BS and BJ
constexpr int IV_TREE_STEPS = 100;
constexpr double NO_IV_VOLATILITY = 0.02;  // where the solver finds nothing

}  // namespace

void calcFittedSkewSpline(VO::RiskChart::PerStockInfo& stock) {
    if (stock.positions.empty())
        return;
    LOG_SEV(info) << "calcFittedSkewSpline";
    RepresentativePositions representatives;
    // The map holds pointers into stock.positions, so that vector must not grow or be reordered
    // while the fits run; applySkewSpline only edits elements.
    for (const VO::OptionPosition& p : stock.positions)
        representatives.emplace(p.expiration, &p);
    for (const auto& [expiration, points] : stock.curves)
        fitSkewSpline(expiration, points, representatives, stock);
}

void fitSkewSpline(double expiration, const VO::RiskChart::ExpiryCurve& points,
                   const RepresentativePositions& representatives, VO::RiskChart::PerStockInfo& stock) {
    // A curve whose expiration has no position is solved with a default-constructed position's
    // rates, time and model.
    static const VO::OptionPosition noPosition{};
    const auto found = representatives.find(expiration);
    const VO::OptionPosition& rep = found == representatives.end() ? noPosition : *found->second;
    // The library takes the representative's one dividend, also when it is zero.
    const std::vector<double> amounts{static_cast<double>(rep.dividendAmount)};
    const std::vector<double> times{rep.dividendTime};

    SkewStrikes x{};
    SkewVolatilities y{};
    // The third point's strike splits the curve: points strictly above it are solved as calls, the
    // rest as puts. For strikes 90, 95, 100, 105 and 110, the split is at 100, so 90 to 100 use
    // put prices.
    const double mid = points[2].strike;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const VO::RiskChart::ExpiryCurvePoint& point = points[i];
        const bool call = mid < point.strike;
        // The two quotes of the chosen side are averaged into one mid price for the solver.
        const double price = call ? (point.callPrice1 + point.callPrice2) / 2 : (point.putPrice1 + point.putPrice2) / 2;
        const int model = call ? static_cast<int>(rep.pricingModel) : MAX_BS_BJ;
        double volatility = 0.0;
        CBrkCalcDll::Instance().GlobalCalcIV(&volatility, call ? 'c' : 'p', &amounts, &times, stock.currentPrice,
                                             point.strike, rep.timeToExpiry, rep.interestRate, rep.costOfCarry,
                                             price, model, 0.0, IV_TREE_STEPS, 0);
        x[i] = point.strike;
        // A volatility of exactly zero marks a failed solve and is replaced by the fixed floor, so
        // the spline never passes through zero.
        y[i] = volatility == 0.0 ? NO_IV_VOLATILITY : volatility;
    }

    std::ostringstream fit;
    fit << "\nT: " << expiration << ", strikes: ";
    for (std::size_t i = 0; i < x.size(); ++i)
        fit << "(" << x[i] << "," << y[i] << "),";
    LOG_SEV(info) << fit.str();

    CubicSpline spline;
    // The spline is fitted through the strike and volatility pairs in the order the curve lists
    // them.
    buildSpline(spline, x.data(), y.data(), x.size());
    std::ostringstream applied;
    applySkewSpline(stock.positions, expiration, x, y, spline, applied);
    LOG_SEV(info) << applied.str();
}

void applySkewSpline(std::vector<VO::OptionPosition>& positions, double expiration, const SkewStrikes& x,
                     const SkewVolatilities& y, const CubicSpline& spline, std::ostream& notes) {
    // Every curve looks over all positions: the fit gives way as the passes do.
    for (VO::OptionPosition& p : positions) {
        // The stop check runs for every position, including those of other expirations.
        giveWayIfStopping();
        if (p.expiration != expiration)
            continue;
        const float old = p.volatility;
        const double K = p.strike;
        // Outside the curve's strikes the value is held flat at the nearest end point; inside, the
        // spline gives it. It is scaled to percent, so a solved 0.25 is stored as 25.
        const double fitted = 100.0 * (K <= x.front() ? y.front() : K >= x.back() ? y.back() : evalSpline(spline, K));
        if (!std::isfinite(fitted)) {
            // Equal or descending skew strikes leave no usable spline.
            LOG_SEV(warning) << "fitted volatility at strike " << K << " is not finite, " << old << " kept";
            continue;
        }
        p.volatility = static_cast<float>(fitted);
        notes << "\n" << K << (p.isPut ? " p" : " c") << " => " << old << " -> " << fitted;
    }
}

}  // namespace models::RiskChart
