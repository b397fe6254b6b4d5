/*
 * Collects one underlying's dividends between the tape date and a group's expiry through the
 * host's callback, and sorts them into the schedules the pricing reads. The callback fills a fixed
 * buffer of kCapacity entries, and its returned count is clamped: a negative count reads no
 * entries, and a larger one reads at most the buffer. Each entry's ex-date, taken at midnight,
 * gets a calendar time from the tape time. Entries whose time cannot be computed are logged and
 * skipped. A missing callback or an unconvertible tape time yields nullopt instead of an empty
 * set.
 */
#include "calendar/GroupDividends.h"

#include <algorithm>
#include <array>

#include "Logging/ClientText.h"
#include "Logging/Log.h"

namespace {

// Amounts and times at or below this count as zero.
constexpr double kEps = 1e-6;
constexpr int kExcludedFromScheduleKind = 11;

bool IsSpecialKind(int kind) { return kind == 42 || kind == 100; }

}  // namespace

std::optional<SGroupDividends> FetchDividends(PFN_DIVI_CALLBACK callback, const std::string& underlyingSymbol,
                                              const DllDateTime& tapeTime, const DllDate& groupExpiry) {
    if (!callback) {
        LOG_SEV(error) << "pfDiviCallback wasn't set\n";
        return std::nullopt;
    }
    DllDateTime now = tapeTime;
    if (!TimestampToSeconds(now)) {
        LOG_SEV(warning) << "FetchDividends skipped for " << Logging::ClientTextView(underlyingSymbol) << ": invalid tape date "
                         << FormatDate(DateOf(now));
        return std::nullopt;
    }

    std::array<DividendEntry, SGroupDividends::kCapacity> buffer{};
    const DllDate start = DateOf(now);
    const int returned = callback(underlyingSymbol.c_str(), &start, &groupExpiry, buffer.data(), SGroupDividends::kCapacity);
    const int n = std::clamp(returned, 0, SGroupDividends::kCapacity);

    SGroupDividends dividends;
    for (int i = 0; i < n; ++i) {
        const DividendEntry& entry = buffer[i];
        const DllDate date = entry.date;
        const double amount = entry.dAmount;
        const int kind = entry.nKind;
        DllDateTime exDate = TimestampAt(date, 0, 0);
        const auto t = CalcCalendarTime(now, exDate);
        if (!t) {
            LOG_SEV(warning) << "FetchDividends: dividend of " << Logging::ClientTextView(underlyingSymbol) << " with invalid date "
                             << FormatDate(date) << " skipped";
            continue;
        }
        // A zero amount leaves the slot open, so this ends as the first amount of at least kEps.
        // If there is none, it holds the last amount seen.
        if (dividends.m_firstAmount < kEps)
            dividends.m_firstAmount = amount;
        ++dividends.m_receivedCount;
        if (IsSpecialKind(kind)) {
            // Floored so that a special dividend dated today or earlier still has a positive time.
            // A later special entry replaces an earlier one.
            dividends.m_specialDivTime = std::max(*t, 0.0001);
            dividends.m_specialDivAmount = amount;
        }
        // Only dividends with a positive amount and a future time enter this schedule, and
        // m_divCount counts these rather than m_receivedCount.
        if (amount > kEps && *t > kEps) {
            dividends.m_divAmounts.push_back(amount);
            dividends.m_divTimes.push_back(*t);
        }
        // Kind 11 stays out of the schedule to expiry. Times are pulled back by kEps and floored
        // at zero, so 0.25 becomes 0.249999 and 0.0 stays 0.0.
        if (kind != kExcludedFromScheduleKind && IsDateNotAfter(date, groupExpiry)) {
            dividends.m_divToExpiryAmounts.push_back(amount);
            dividends.m_divToExpiryTimes.push_back(std::max(*t - kEps, 0.0));
        }
        // The total counts every entry with a valid date, including zero, special and kind 11
        // entries.
        dividends.m_divTotal += amount;
    }
    dividends.m_divCount = static_cast<int>(dividends.m_divAmounts.size());
    return dividends;
}
