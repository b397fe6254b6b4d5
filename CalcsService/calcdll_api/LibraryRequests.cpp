/*
 * Passes delivery formulas, root mappings and option queries to the library after checking text
 * lengths. A process-wide map guarded by rootsMutex mirrors the roots the library has been given
 * since its last release. mapRootsToUnderlyings uses it to cap the roots, and optionRootRecordName
 * uses it to name a root's underlying. forgetRootMappings empties it when the library releases its
 * records.
 */
#include "calcdll_api/LibraryRequests.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "CalcDll/BrkCalcDll.h"
#include "Logging/Log.h"
#include "models/RequestStop.h"
#include "calcdll_api/LibraryText.h"
#include "packets/RequestLimits.h"

namespace {

// The roots the library maps since it last released its records, with their underlyings: it keeps
// them until then, so this is what counts against the cap.
std::mutex rootsMutex;
std::unordered_map<std::string, std::string> mappedRoots;

bool rootPairFits(const std::pair<Logging::ClientText, Logging::ClientText>& pair) {
    using Bridge::fitsLibraryText;
    // Short-circuits, so a pair with both texts too long gets only one warning, for the
    // underlying.
    return fitsLibraryText(pair.second, Bridge::MAX_LIBRARY_SYMBOL_LENGTH, "mapped underlying symbol") &&
           fitsLibraryText(pair.first, Bridge::MAX_LIBRARY_SYMBOL_LENGTH, "mapped option root");
}

}  // namespace

namespace Bridge {

bool deliveryFormulaFits(const Logging::ClientText& symbol, const Logging::ClientText& formula,
                         const Packets::Incoming::DeliveryComponentList& components) {
    if (!fitsLibraryText(symbol, MAX_LIBRARY_SYMBOL_LENGTH, "delivery formula symbol") ||
        !fitsLibraryText(formula, MAX_LIBRARY_SYMBOL_LENGTH, "delivery formula"))
        return false;
    for (const auto& component : components)
        if (!fitsLibraryText(component.first, MAX_COMPONENT_SYMBOL_LENGTH, "delivery component symbol"))
            return false;
    return true;
}

void mapRootsToUnderlyings(const std::vector<std::pair<Logging::ClientText, Logging::ClientText>>& pairs) {
    // Each name as the library reads it, up to its first NUL: what it maps is what is counted and kept.
    const auto libraryName = [](const Logging::ClientText& text) { return std::string(text.raw().c_str()); };
    // Filtering happens before the lock is taken, so the length warnings are logged without
    // holding rootsMutex.
    std::vector<const std::pair<Logging::ClientText, Logging::ClientText>*> taken;
    for (const auto& pair : pairs)
        if (!libraryName(pair.first).empty() && rootPairFits(pair))
            taken.push_back(&pair);

    std::lock_guard<std::mutex> lock(rootsMutex);
    std::unordered_set<std::string> added;
    for (const auto* pair : taken)
        if (mappedRoots.count(libraryName(pair->first)) == 0)
            added.insert(libraryName(pair->first));
    // Example: with a cap of 10, 9 roots mapped and 2 new ones, the total of 11 exceeds the cap
    // and no pair is mapped, not even those already mapped.
    if (mappedRoots.size() + added.size() > Packets::Incoming::MAX_ROOT_MAPPINGS) {
        LOG_SEV(error) << "root to underlying mapping refused: " << added.size() << " new roots with "
                       << mappedRoots.size() << " mapped, at most " << Packets::Incoming::MAX_ROOT_MAPPINGS;
        return;
    }
    // The lock stays held across the library calls, so the map and the library change together and
    // optionRootRecordName waits for the whole batch.
    for (const auto* pair : taken) {
        models::giveWayIfStopping();
        LOG_SEV(debug) << "map:" << pair->first << "->" << pair->second;
        // The library takes the underlying first and the root second.
        CBrkCalcDll::Instance().AddRoot2SymbolMapping(pair->second.raw().c_str(), pair->first.raw().c_str());
        mappedRoots[libraryName(pair->first)] = libraryName(pair->second);
    }
}

std::string optionRootRecordName(const std::string& root) {
    // The library reads an option key's root up to its first NUL, at most five bytes.
    const std::string keyRoot = root.substr(0, ::strnlen(root.c_str(), 5));
    std::lock_guard<std::mutex> lock(rootsMutex);
    const auto found = mappedRoots.find(keyRoot);
    // The root part holds no NUL, so the NUL between the parts keeps each root and underlying pair
    // distinct; an unmapped root gets an empty underlying part.
    return keyRoot + '\0' + (found == mappedRoots.end() ? std::string() : found->second);
}

bool libraryHoldsOption(std::int64_t foreignId) {
    // The library writes the strike, a finite number, only for an option it holds.
    float strike = std::nanf("");
    CBrkCalcDll::Instance().GetOptionInputs(foreignId, &strike, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    return !std::isnan(strike);
}

void forgetRootMappings() {
    std::unordered_map<std::string, std::string> dropped;
    std::lock_guard<std::mutex> lock(rootsMutex);
    // The old map goes into a local declared before the lock, so it is freed after the lock is
    // released.
    dropped.swap(mappedRoots);
}

}  // namespace Bridge

void setDeliveryFormula(const Logging::ClientText& symbol, const Logging::ClientText& formula, double* cash,
                        const Packets::Incoming::DeliveryComponentList& components) {
    if (!Bridge::deliveryFormulaFits(symbol, formula, components))
        return;
    // Each component goes into a zeroed DeliveryComponent, so its symbol is NUL-padded;
    // deliveryFormulaFits has already limited it to MAX_COMPONENT_SYMBOL_LENGTH.
    std::vector<DeliveryComponent> library;
    library.reserve(components.size());
    for (const auto& [component, shares] : components) {
        DeliveryComponent entry{};
        entry.dShares = shares;
        std::memcpy(entry.symbol, component.raw().data(), component.size());
        library.push_back(entry);
    }
    CBrkCalcDll::Instance().SetOptionDelivery(symbol.raw().c_str(), formula.raw().c_str(), cash, &library);
}

void queryOptionInputs(std::int64_t foreignId, double* mid) {
    // Only mid reaches the caller; the other outputs are scratch locals that the library writes
    // into and that are then dropped.
    float strike = 0.0f;
    double expiration = 0.0, volatility = 0.0, dividendAmount = 0.0, dividendTime = 0.0, rate = 0.0, carry = 0.0;
    char isPut = 0;
    int model = 0;
    CBrkCalcDll::Instance().GetOptionInputs(foreignId, &strike, &expiration, &volatility, &isPut, &dividendAmount,
                                            &dividendTime, &rate, &carry, &model, mid);
}
