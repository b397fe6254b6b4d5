#include "calcdll_api/UserVolatilityCache.h"

#include <mutex>

#include <boost/unordered_map.hpp>

#include "calcdll_api/CallbackGuard.h"

namespace {

// Written and read on the session's worker thread; the lock keeps a clear at disconnect from
// overlapping a late callback.
std::mutex cacheMutex;
struct UserVolatility {
    double fraction;
    bool asked;  // by the library, since it was offered
};
boost::unordered_map<std::int64_t, UserVolatility> userVolatilityCache;

}  // namespace

int getUserVolatilityCallback(std::int64_t foreignId, double* volatility) {
    return Bridge::guardedCallback("getUserVolatilityCallback", 0, [&] {
        std::lock_guard<std::mutex> lock(cacheMutex);
        const auto found = userVolatilityCache.find(foreignId);
        if (found == userVolatilityCache.end() || !volatility)
            return 0;
        found->second.asked = true;
        *volatility = found->second.fraction;
        return 1;
    });
}

namespace Bridge {

UserVolatilityOffer::UserVolatilityOffer(std::int64_t foreignId, double percent) : m_foreignId(foreignId) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    userVolatilityCache[foreignId] = {percent / 100.0, false};
}

UserVolatilityOffer::~UserVolatilityOffer() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    const auto found = userVolatilityCache.find(m_foreignId);
    if (found != userVolatilityCache.end() && !found->second.asked)
        userVolatilityCache.erase(found);
}

void clearUserVolatilities() {
    boost::unordered_map<std::int64_t, UserVolatility> dropped;
    std::lock_guard<std::mutex> lock(cacheMutex);
    dropped.swap(userVolatilityCache);
}

}  // namespace Bridge
