/*
 * Holds an option's deliverable, a cash amount plus share components each tied to an underlying
 * record, and values it from those records' live quotes. SetDeliverable resolves the component
 * symbols before taking the exclusive lock, so the resolver runs unlocked, and components it
 * cannot resolve are logged and left out. Readers take the shared lock. DeliveryValue scales the
 * cash and each component by 0.01: cash 100 plus 50 shares priced 20.0 gives 1 + 10 = 11.
 */
#include "rates/Deliverable.h"

#include <mutex>
#include <utility>

#include "Logging/ClientText.h"
#include "Logging/Log.h"
#include "container/FixedText.h"

void CDeliverable::SetDeliverable(double cash, const std::vector<DeliveryComponent>& components,
                                  const ComponentResolver& resolve) {
    std::vector<SComponent> resolved;
    for (const DeliveryComponent& component : components) {
        const std::string symbol = FixedText(component.symbol, sizeof component.symbol);
        auto underlying = resolve ? resolve(symbol) : nullptr;
        if (!underlying) {
            LOG_SEV(warning) << "deliverable component " << Logging::ClientTextView(symbol) << " has no underlying record, left out";
            continue;
        }
        resolved.push_back(SComponent{component.dShares, std::move(underlying)});
    }

    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_kind = kSet;
    m_cash = cash;
    // The old components end up in resolved. Since resolved was declared before lock, they are
    // destroyed only after the lock is released.
    m_components.swap(resolved);
}

void CDeliverable::ClearDeliverable() {
    std::vector<SComponent> released;  // let go after the lock
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_kind = 0;
    m_cash = 0.0;
    m_components.swap(released);
}

// Prefers a last price above 0.01, otherwise the mid when ask is above 0.01. For example, last 0,
// bid 10 and ask 10.2 give 10.1. A result below 0.01 becomes 0.
double CDeliverable::ComponentPrice(const SUnderlyingQuote& quote) {
    double price = 0.0;
    if (quote.last > 0.01)
        price = quote.last;
    else if (quote.ask > 0.01)
        price = (quote.bid + quote.ask) / 2.0;
    return price >= 0.01 ? price : 0.0;
}

double CDeliverable::DeliveryValue() const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (m_kind != kSet)
        return 0.0;
    double value = m_cash * 0.01;
    for (const SComponent& component : m_components) {
        const double price = ComponentPrice(component.m_pUnderlying->GetUnderlyingQuote());
        // A component with no usable price adds nothing, and the rest of the value still counts.
        if (price > 0.0)
            value += price * component.m_shares * 0.01;
    }
    return value;
}
