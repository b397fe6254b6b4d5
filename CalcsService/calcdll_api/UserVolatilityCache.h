// The user volatility of each option the library holds, from the last individual-option request that
// quoted it, as a fraction, for the library's user-volatility callback.
#pragma once

#include <cstdint>

// The library's user-volatility callback (pfUserVolatilityCallback): the option's cached fraction
// through `volatility` and true, or false with `volatility` untouched.
int getUserVolatilityCallback(std::int64_t foreignId, double* volatility);

namespace Bridge {

// The option's user volatility, percent as the client sends it, held as a fraction for the quote
// message sent while the offer lives. The library asks for it only while it takes the quote of an
// option it holds: what it did not ask for goes with the offer, so the cache holds no more options
// than the library.
class UserVolatilityOffer {
public:
    UserVolatilityOffer(std::int64_t foreignId, double percent);
    ~UserVolatilityOffer();
    UserVolatilityOffer(const UserVolatilityOffer&) = delete;
    UserVolatilityOffer& operator=(const UserVolatilityOffer&) = delete;

private:
    const std::int64_t m_foreignId;
};

void clearUserVolatilities();

}  // namespace Bridge
