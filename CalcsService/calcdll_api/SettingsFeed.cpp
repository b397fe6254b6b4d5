/*
 * Gives the library a symbol's yield curve and dividends from the service's stock settings. This
 * happens both when settings are pushed and when the library calls back asking for them. Each read
 * of the settings holds their shared lock only while it copies, and the library is called after
 * the copy. Both callbacks run under guardedCallback and answer 0 for bad arguments or for a
 * symbol without settings.
 */
#include "calcdll_api/SettingsFeed.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <vector>

#include "CalcDll/BrkCalcDll.h"
#include "Logging/ClientText.h"
#include "Logging/Log.h"
#include "calcdll_api/CallbackGuard.h"
#include "calcdll_api/LibraryText.h"
#include "calcdll_api/WireTime.h"
#include "models/Calculations.h"

namespace {

using models::StockSettingsData;

// Dividends are taken from the close of the tape date to the close of the expiration date.
constexpr int kWindowHour = 16;
constexpr int kWindowMinute = 15;

// What the library gets of one symbol's settings, copied under the record's lock so that the library
// (which calls back into the bridge) is never called with the lock held.
struct YieldCurve {
    // Counts every expiration in the settings, including those that got no point.
    std::size_t expirations = 0;
    bool useUserRates = false;
    std::vector<YieldCurvePoint> points;
};

// One point per expiration with a local date, in the settings' order, at most `capacity`.
YieldCurve yieldCurveOf(Logging::ClientTextView symbol, const StockSettingsData& settings, std::size_t capacity) {
    // A shared lock, so readers of the same settings can run together; only the copy below happens
    // under it.
    std::shared_lock<std::shared_mutex> lock(*settings.settingsMutex);
    YieldCurve curve;
    curve.expirations = settings.expirations.size();
    curve.useUserRates = settings.useUserInputs;
    // A second rate of its own is used only with user inputs and ratesSource 1; otherwise dRate2
    // repeats dRate.
    const bool secondRate = settings.useUserInputs && settings.ratesSource == 1;
    for (const double expiration : settings.expirations) {
        // Capacity limits the points, not the expirations counted; the points keep the settings'
        // order.
        if (curve.points.size() >= capacity)
            break;
        const auto date = Bridge::localDateOf(expiration);
        if (!date) {
            LOG_SEV(warning) << "yield curve of " << symbol << ": expiration " << expiration
                             << " ms skipped";
            continue;
        }
        // An expiration with no figures still gets a point, with rates of 0.
        const models::ExpirationFigures* figures = settings.figuresAt(expiration);
        YieldCurvePoint point{};
        point.dRate = figures ? figures->rate1 : 0.0;
        point.dRate2 = secondRate ? (figures ? figures->rate2 : 0.0) : point.dRate;
        point.date = *date;
        curve.points.push_back(point);
    }
    return curve;
}

// "2015/1/16" or, with '-', "2015-1-16".
std::string text(const DllDate& date, char separator) {
    std::ostringstream os;
    // Cast to int so the stream writes numbers whatever the fields' integer type.
    os << date.year << separator << static_cast<int>(date.month) << separator << static_cast<int>(date.day);
    return os.str();
}

}  // namespace

void setSettings(const Logging::ClientText& symbol, const StockSettingsData& settings) {
    if (!Bridge::fitsLibraryText(symbol, Bridge::MAX_LIBRARY_SYMBOL_LENGTH, "settings symbol"))
        return;
    // No capacity limit here: every expiration with a local date goes to the library.
    const YieldCurve curve = yieldCurveOf(Logging::ClientTextView(symbol.raw()), settings,
                                          std::numeric_limits<std::size_t>::max());
    LOG_SEV(debug) << "set settings:" << symbol << ", expires: " << curve.expirations;
    CBrkCalcDll& dll = CBrkCalcDll::Instance();
    // The three library calls run in this order, after the settings lock has been released.
    dll.UseUserRates(symbol.raw().c_str(), curve.useUserRates ? 1 : 0);
    dll.SetYieldCurve(symbol.raw().c_str(), curve.points.data(), static_cast<int>(curve.points.size()));
    dll.RefreshDividends(symbol.raw().c_str());
}

int brkCalcDllYieldCurveCallback(const char* symbol, const DllDate* date, YieldCurvePoint* buffer, int capacity) {
    return Bridge::guardedCallback("brkCalcDllYieldCurveCallback", 0, [&] {
        // Null pointers or a capacity of zero or less answer no points, without looking up
        // settings.
        if (!symbol || !buffer || capacity <= 0)
            return 0;
        // A symbol without settings has no points, and gets no record: the library asks for every
        // underlying it creates, which would otherwise keep one for every symbol a client ever named.
        const StockSettingsData* settings = CalculationsSingleton::get_mutable_instance().findSettings(symbol);
        if (!settings)
            return 0;
        const YieldCurve curve = yieldCurveOf(Logging::ClientTextView(symbol), *settings, static_cast<std::size_t>(capacity));
        // At most capacity points were built, so the copy stays within the library's buffer.
        std::copy(curve.points.begin(), curve.points.end(), buffer);
        // Logged only when the settings list expirations; the date the library passes is used only
        // in this line.
        if (curve.expirations > 0) {
            std::ostringstream points;
            for (const YieldCurvePoint& point : curve.points)
                points << "(" << text(point.date, '-') << " " << point.dRate << ") ";
            LOG_SEV(info) << "brkCalcDllYieldCurveCallback:" << Logging::ClientTextView(symbol)
                          << ", expires: " << curve.expirations
                          << ", date: " << (date ? text(*date, '/') : std::string()) << "\n\t" << points.str();
        }
        // The number of points written, which is below the expiration count when some expirations
        // had no local date.
        return static_cast<int>(curve.points.size());
    });
}

int brkCalcDllDividendCallback(const char* symbol, const DllDate* start, const DllDate* end, DividendEntry* buffer,
                               int capacity) {
    return Bridge::guardedCallback("brkCalcDllDividendCallback", 0, [&] {
        if (!symbol || !start || !end || !buffer || capacity <= 0)
            return 0;
        const StockSettingsData* found = CalculationsSingleton::get_mutable_instance().findSettings(symbol);
        if (!found)
            return 0;
        const StockSettingsData& settings = *found;
        // Both ends are placed at 16:15 local time on their dates; if either date cannot be
        // placed, the whole answer is 0, with a warning.
        const auto startMs = Bridge::localMsAt(*start, kWindowHour, kWindowMinute, 0);
        const auto endMs = Bridge::localMsAt(*end, kWindowHour, kWindowMinute, 0);
        if (!startMs || !endMs) {
            LOG_SEV(warning) << "brkCalcDllDividendCallback:" << Logging::ClientTextView(symbol)
                             << ", dates out of range: " << text(*start, '/')
                             << ", " << text(*end, '/');
            return 0;
        }
        // The lock is taken after the window is computed, and held while the parallel vectors are
        // read.
        std::shared_lock<std::shared_mutex> lock(*settings.settingsMutex);
        // The shortest of the three parallel vectors, so index j is valid in all of them.
        const std::size_t m = std::min(
            {settings.dividendDates.size(), settings.dividendAmounts.size(), settings.dividendTypes.size()});
        int taken = 0;
        std::ostringstream detail;
        // Stopping at capacity keeps buffer[taken++] in range; dividends past that point are not
        // looked at.
        for (std::size_t j = 0; j < m && taken < capacity; ++j) {
            const double d = settings.dividendDates[j];
            // Both ends are inclusive: a dividend dated exactly at either end of the window is
            // taken.
            if (!(*startMs <= d && d <= *endMs))
                continue;
            const auto date = Bridge::localDateOf(d);
            if (!date) {
                LOG_SEV(warning) << "brkCalcDllDividendCallback:" << Logging::ClientTextView(symbol)
                                 << ", dividend date " << d
                                 << " ms skipped";
                continue;
            }
            DividendEntry& entry = buffer[taken++];
            entry.dAmount = settings.dividendAmounts[j];
            entry.nKind = settings.dividendTypes[j];
            entry.date = *date;
            detail << "(" << settings.dividendTypes[j] << " " << text(*date, '-') << " " << settings.dividendAmounts[j]
                   << ") ";
        }
        if (taken >= 1)
            LOG_SEV(info) << "brkCalcDllDividendCallback:" << Logging::ClientTextView(symbol)
                          << ", dividends in settings: " << m
                          << ", divs taken: " << taken << ", start date: " << text(*start, '/')
                          << ", end date: " << text(*end, '/')
                          << "\n\t" << detail.str();
        // The number of entries written, in the settings' order.
        return taken;
    });
}
