/*
 * Checks how CDeliverable values an option's deliverable: cash plus each component's shares at a
 * quoted price, all scaled by 0.01. Each component symbol is turned into a quote source by a
 * resolver. CFixedQuote supplies a fixed quote, Component builds a zero-filled component, and
 * Resolver turns a symbol-to-source map into a resolver. SetDeliverable replaces the whole
 * deliverable and ClearDeliverable resets it. DeliveryValue reads it, including from inside the
 * resolver while SetDeliverable is still running.
 */
#include "rates/Deliverable.h"

#include <cstring>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace {

class CFixedQuote : public IQuoteSource {
public:
    CFixedQuote(double last, double bid, double ask) : m_quote{last, bid, ask} {}
    SUnderlyingQuote GetUnderlyingQuote() const override { return m_quote; }

private:
    SUnderlyingQuote m_quote;
};

// Zero-initialising first keeps a short symbol terminated; a symbol as long as the field is copied
// without a terminator, as the ABCDEF test needs.
DeliveryComponent Component(double shares, const char* symbol) {
    DeliveryComponent c{};
    c.dShares = shares;
    std::memcpy(c.symbol, symbol, std::min(std::strlen(symbol), sizeof c.symbol));
    return c;
}

// The map is captured by value so the resolver stays valid after the caller's map is gone; an
// unknown symbol resolves to nullptr.
ComponentResolver Resolver(std::map<std::string, std::shared_ptr<IQuoteSource>> quotes) {
    return [quotes](const std::string& symbol) {
        const auto found = quotes.find(symbol);
        return found == quotes.end() ? nullptr : found->second;
    };
}

TEST(Deliverable, CashAndSharesValuedPerShareOfTheContract) {
    CDeliverable deliverable;
    EXPECT_EQ(deliverable.DeliveryValue(), 0.0);  // never set
    const auto resolve = Resolver({{"MID", std::make_shared<CFixedQuote>(0.0, 49.0, 51.0)},
                                   {"LAST", std::make_shared<CFixedQuote>(20.5, 49.0, 51.0)},
                                   {"NONE", std::make_shared<CFixedQuote>(0.01, 0.0, 0.01)}});
    deliverable.SetDeliverable(5000.0, {Component(100, "MID")}, resolve);
    // 5000 cash gives 50, and 100 shares at the mid (49 + 51) / 2 = 50 give 50, so the value is
    // 100.
    EXPECT_DOUBLE_EQ(deliverable.DeliveryValue(), 0.01 * 5000 + 50 * 100 * 0.01);

    // The last trade wins over the mid; a component without a usable price is left out.
    deliverable.SetDeliverable(1000.0, {Component(100, "LAST"), Component(50, "NONE")}, resolve);
    // Cash 1000 gives 10 and 100 shares at the last 20.5 give 20.5; NONE's last of 0.01 is not
    // above a cent and its mid 0.005 is under one, so it adds nothing.
    EXPECT_DOUBLE_EQ(deliverable.DeliveryValue(), 10 + 20.5);

    deliverable.ClearDeliverable();
    EXPECT_EQ(deliverable.DeliveryValue(), 0.0);
}

// The same rule decides a component's value and whether its price has arrived for the options
// delivering it.
TEST(Deliverable, AComponentIsPricedAtALastAboveACentElseAMidOfAtLeastACent) {
    struct Row {
        const char* what;
        SUnderlyingQuote quote;
        double price;
    };
    const Row rows[] = {
        {"a last above a cent", {0.02, 49.0, 51.0}, 0.02},
        {"a last of a cent gives way to the mid", {0.01, 49.0, 51.0}, 50.0},
        {"a mid of exactly a cent", {0.0, 0.0, 0.02}, 0.01},
        {"a mid under a cent", {0.0, 0.0, 0.019}, 0.0},
        {"an ask of a cent", {0.0, 0.0, 0.01}, 0.0},
        {"nothing", {0.0, 0.0, 0.0}, 0.0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CDeliverable::ComponentPrice(row.quote), row.price) << row.what;
        CDeliverable deliverable;
        const SUnderlyingQuote& q = row.quote;
        // With no cash and 100 shares, DeliveryValue equals the component price, since 100 x price
        // x 0.01 = price.
        deliverable.SetDeliverable(0.0, {Component(100, "C")},
                                   Resolver({{"C", std::make_shared<CFixedQuote>(q.last, q.bid, q.ask)}}));
        EXPECT_DOUBLE_EQ(deliverable.DeliveryValue(), row.price) << row.what;
    }
}

TEST(Deliverable, SymbolsFillingTheirFieldAndUnknownComponents) {
    CDeliverable deliverable;
    const auto resolve = Resolver({{"ABCDEF", std::make_shared<CFixedQuote>(10.0, 0.0, 0.0)}});
    deliverable.SetDeliverable(0.0, {Component(10, "ABCDEF"), Component(10, "GONE")}, resolve);
    // ABCDEF at 10 x 10 shares x 0.01 gives 1.0; GONE resolves to nullptr and adds nothing.
    EXPECT_DOUBLE_EQ(deliverable.DeliveryValue(), 1.0);
}

// A host callback made while resolving may come back into the library and read the deliverable.
TEST(Deliverable, ResolvesComponentsBeforeTakingItsLock) {
    CDeliverable deliverable;
    deliverable.SetDeliverable(300.0, {}, nullptr);
    double seenWhileResolving = -1.0;
    ComponentResolver reentrant = [&](const std::string&) {
        seenWhileResolving = deliverable.DeliveryValue();
        return std::make_shared<CFixedQuote>(2.0, 0.0, 0.0);
    };
    deliverable.SetDeliverable(100.0, {Component(50, "X")}, reentrant);
    // The resolver ran while the old deliverable was still in place and read it without blocking:
    // 300 cash x 0.01 = 3. The new value is 100 x 0.01 + 50 x 2 x 0.01 = 2.
    EXPECT_DOUBLE_EQ(seenWhileResolving, 3.0);
    EXPECT_DOUBLE_EQ(deliverable.DeliveryValue(), 2.0);
}

}  // namespace
