/*
 * Builds the library's option keys from root, expiry date and strike, refusing any date or strike
 * the key cannot hold. It also registers an option tree's call and put through these keys.
 */
#include "calcdll_api/OptionKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "CalcDll/BrkCalcDll.h"
#include "Logging/Log.h"
#include "packets/OptionKeyExpiry.h"

namespace Bridge {

namespace {

constexpr std::size_t kRootLength = sizeof(OptionKey{}.root);

}  // namespace

std::optional<std::uint32_t> keyStrike(float strike) {
    // Scaling in double avoids float error: 7.14f is 7.139999..., and times 1000 it rounds to
    // 7140.
    const double thousandths = static_cast<double>(strike) * 1000.0;
    if (!std::isfinite(thousandths))
        return std::nullopt;
    const double rounded = std::round(thousandths);
    // Negative or oversized strikes give no key rather than a wrapped value, just as infinities
    // and NaN do above.
    if (rounded < 0.0 || rounded > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    return static_cast<std::uint32_t>(rounded);
}

std::optional<OptionKey> makeOptionKey(const Logging::ClientText& root, int year, int month, int day, float strike, bool isPut) {
    if (!Packets::representableExpiry(year, month, day)) {
        LOG_SEV(error) << "invalid data (expiry), option skipped, root: " << root << ", year: " << year
                       << ", month: " << month << ", day: " << day;
        return std::nullopt;
    }
    const auto thousandths = keyStrike(strike);
    if (!thousandths) {
        LOG_SEV(error) << "invalid data (strike), option skipped, root: " << root << ", strike: " << strike;
        return std::nullopt;
    }
    OptionKey key{};
    // At most the root field's size is copied; a shorter root leaves the rest of the field zero,
    // as the key was zeroed.
    std::memcpy(key.root, root.raw().data(), std::min(root.size(), kRootLength));
    key.year = static_cast<std::uint8_t>(year - Packets::FIRST_KEY_YEAR);
    // Example: month 2 gives 'C' for a call and 'O' for a put.
    key.monthCode = static_cast<char>((isPut ? 'M' : 'A') + month);
    key.day = static_cast<std::uint8_t>(day);
    key.strike = *thousandths;
    return key;
}

}  // namespace Bridge

int registerOptionPair(const Logging::ClientText& root, const OptionTreeStrike& strike) {
    const auto call = Bridge::makeOptionKey(root, strike.year, strike.month, strike.day, strike.strike, false);
    const auto put = Bridge::makeOptionKey(root, strike.year, strike.month, strike.day, strike.strike, true);
    // Both keys are built first, so a failure of either one registers neither.
    if (!call || !put)
        return -1;
    CBrkCalcDll& dll = CBrkCalcDll::Instance();
    // The call's result is not returned; only the put's id is.
    dll.RegisterOption(&*call, strike.callId, strike.deliveryMode);
    return dll.RegisterOption(&*put, strike.putId, strike.deliveryMode);
}
