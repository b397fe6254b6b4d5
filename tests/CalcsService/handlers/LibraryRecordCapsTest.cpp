// What the library holds for one client is capped: the underlyings that quotes, option trees and
// delivery formulas name, and the options trees register. The fake library below holds what it is
// given, as the real one does, until its records are released. Its own program, since the caps are
// reached on the process's one room.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "HandlerFixture.h"
#include "HandlerTestSupport.h"
#include "calcdll_api/LibraryRecordRoom.h"
#include "handlers/IndividualOptionsHandler.h"
#include "handlers/OptionTreeHandlers.h"
#include "handlers/UnderlyingHandlers.h"
#include "models/Calculations.h"
#include "packets/OptionTreePacket.h"
#include "packets/RequestLimits.h"
#include "support/WireWriter.h"

namespace {

using bridgetest::localMs;
using handlertest::anyContains;
using handlertest::run;
using wiretest::WireWriter;
namespace limits = Packets::Incoming;

std::unordered_set<std::string> g_underlyings;  // as the library would hold them
std::unordered_set<std::int64_t> g_options;
int g_registrations = 0;
int g_deliveries = 0;
int g_quotes = 0;

void HoldUnderlying(const FeedMessage* message, int, std::int64_t) {
    ++g_quotes;
    if ((message->type & 0x80) == 0)
        g_underlyings.insert(std::string(message->key, ::strnlen(message->key, sizeof message->key)));
}
int HoldOption(const OptionKey*, std::int64_t foreignId, int) {
    ++g_registrations;
    g_options.insert(foreignId);
    return 0;
}
void AnswerForHeldOptions(std::int64_t foreignId, float* strike, double*, double*, char*, double*, double*, double*,
                          double*, int*, double*) {
    if (g_options.count(foreignId) != 0 && strike)
        *strike = 1.0f;
}
void Deliver(const char*, const char*, const double*, const std::vector<DeliveryComponent>*) { ++g_deliveries; }
void Release() {
    g_underlyings.clear();
    g_options.clear();
}
void Ignore() {}

class LibraryRecordCaps : public handlertest::HandlersWithFake {
protected:
    void SetUp() override {
        HandlersWithFake::SetUp();
        fake().hooks.processMessage = &HoldUnderlying;
        fake().hooks.registerOption = &HoldOption;
        fake().hooks.getOptionInputs = &AnswerForHeldOptions;
        fake().hooks.setOptionDelivery = &Deliver;
        fake().hooks.purgeProcessingQueues = &Ignore;
        fake().hooks.cleanUpRecords = &Release;
        reset();
        g_registrations = g_deliveries = 0;
    }
    static void reset() {
        Handlers::ResetDataHandler handler;
        run(handler, {});
        logged();
    }
};

// A v3 individual-options body quoting the symbols U<i> for each i given, without options.
WireWriter quotes(const std::vector<std::size_t>& symbols) {
    WireWriter w;
    w.f64(localMs(2024, 1, 2, 10));
    for (const std::size_t i : symbols) {
        const std::string symbol = "U" + std::to_string(i);
        w.u32(static_cast<std::uint32_t>(symbol.size())).bytes(symbol).str("R");
        w.f32(10.0f).f32(9.9f).f32(10.1f).f32(10.0f).f64(0.0);
    }
    return w;
}

WireWriter quotes(std::size_t first, std::size_t count) {
    std::vector<std::size_t> symbols(count);
    for (std::size_t i = 0; i < count; ++i)
        symbols[i] = first + i;
    return quotes(symbols);
}

// A v3 option tree of `root` with `strikes` strikes, as many in each expiration as one may hold, ids
// from `firstId` on.
WireWriter tree(const std::string& root, std::int32_t strikes, std::int64_t firstId) {
    const std::int32_t perExpiration = limits::MAX_OPTION_TREE_STRIKES;
    WireWriter w;
    w.f64(localMs(2024, 1, 2, 10)).str("SYM").str(root).i32((strikes + perExpiration - 1) / perExpiration);
    for (std::int32_t i = 0; i < strikes; ++i) {
        if (i % perExpiration == 0)
            w.u16(2025).u8(5).u8(static_cast<std::uint8_t>(1 + i / perExpiration)).i32(std::min(perExpiration, strikes - i));
        w.i64(firstId + 2 * i).i64(firstId + 2 * i + 1).f32(1.0f + 0.5f * static_cast<float>(i % perExpiration)).u8('0');
    }
    return w;
}

WireWriter formula(const std::string& symbol, const std::string& name, const std::string& component) {
    WireWriter w;
    w.str(symbol).str(name).f64(0.0).u32(1).str(component).f64(1.0);
    return w.u32(100);
}

TEST_F(LibraryRecordCaps, UnderlyingsPastTheCapAreRefusedWholeUntilTheLibraryReleasesThem) {
    Handlers::v3::CalculateIndividualTheoasAndGreeksHandler handler;
    Handlers::v3::BuildOptionsTreeHandler trees;
    Handlers::SetDeliveryFormulaHandler formulas;
    const std::size_t cap = limits::MAX_LIBRARY_UNDERLYINGS;
    run(handler, quotes(0, cap - 1).data());
    run(trees, tree("ROOT", 1, 1).data());  // its root names an underlying of its own
    ASSERT_EQ(Bridge::libraryRecordRoom().underlyings(), cap);
    EXPECT_EQ(g_underlyings.size(), cap - 1);
    EXPECT_EQ(g_registrations, 2);
    logged();

    // A known symbol with a new one: neither is quoted.
    const WireWriter oneNew = quotes({0, cap});
    run(handler, oneNew.data());
    EXPECT_EQ(g_underlyings.size(), cap - 1);
    EXPECT_EQ(g_underlyings.count("U0"), 1u);  // as before
    EXPECT_TRUE(anyContains(logged(), "error: individual options of 2 underlyings refused: 1 new underlyings with " +
                                          std::to_string(cap) + " held, at most " + std::to_string(cap)));
    const int quoted = g_quotes;
    run(handler, quotes(0, 2).data());  // known symbols take no room
    EXPECT_EQ(g_quotes, quoted + 2);

    // A new root, and a delivery formula naming a new component, are refused too, with nothing kept.
    run(trees, tree("NEWRT", 1, 100).data());
    EXPECT_EQ(g_registrations, 2);
    EXPECT_TRUE(anyContains(logged(), "error: BUILD_OPTION_TREEv3 request for SYM,NEWRT refused: 1 new underlyings"));
    run(formulas, formula("U1", "F1", "NEWC").data());
    EXPECT_EQ(g_deliveries, 0);
    EXPECT_EQ(CalculationsSingleton::get_mutable_instance().findSettings("U1"), nullptr);
    EXPECT_TRUE(anyContains(logged(), "error: delivery formula F1 of U1 refused: 1 new underlyings with"));
    run(formulas, formula("U1", "F1", "U2").data());
    EXPECT_EQ(g_deliveries, 1);

    // The library drops its records on RESET_DATA, and the room comes back with them.
    reset();
    EXPECT_EQ(Bridge::libraryRecordRoom().underlyings(), 0u);
    run(handler, oneNew.data());
    EXPECT_EQ(g_underlyings.size(), 2u);
    run(trees, tree("NEWRT", 1, 100).data());
    EXPECT_EQ(g_registrations, 4);
}

TEST_F(LibraryRecordCaps, OptionsPastTheCapAreRefusedWholeAndKnownOnesStillRegister) {
    Handlers::v3::BuildOptionsTreeHandler trees;
    const std::int32_t strikes = 50000;  // twenty trees fill the cap
    const std::size_t full = limits::MAX_LIBRARY_OPTIONS / (2 * static_cast<std::size_t>(strikes));
    for (std::size_t i = 0; i < full; ++i)
        run(trees, tree("ROOT", strikes, 1 + static_cast<std::int64_t>(i) * 2 * strikes).data());
    ASSERT_EQ(g_options.size(), limits::MAX_LIBRARY_OPTIONS);
    EXPECT_EQ(Bridge::libraryRecordRoom().options(), limits::MAX_LIBRARY_OPTIONS);
    EXPECT_EQ(Bridge::libraryRecordRoom().underlyings(), 1u);  // one root
    logged();
    g_registrations = 0;

    // One new strike among known ones: the whole tree is refused.
    const std::int64_t next = 1 + static_cast<std::int64_t>(limits::MAX_LIBRARY_OPTIONS);
    WireWriter mixed = tree("ROOT", 2, next - 2);  // the last known pair, then a new one
    run(trees, mixed.data());
    EXPECT_EQ(g_registrations, 0);
    EXPECT_TRUE(anyContains(logged(), "error: BUILD_OPTION_TREEv3 request for SYM,ROOT refused: 2 new options with " +
                                          std::to_string(limits::MAX_LIBRARY_OPTIONS) + " held, at most " +
                                          std::to_string(limits::MAX_LIBRARY_OPTIONS)));
    run(trees, tree("ROOT", 100, 1).data());  // a tree sent again needs no room
    EXPECT_EQ(g_registrations, 200);

    reset();
    g_registrations = 0;
    run(trees, mixed.data());
    EXPECT_EQ(g_registrations, 4);
    EXPECT_EQ(Bridge::libraryRecordRoom().options(), 4u);
}

// A root mapped to another underlying can name a record of its own: it counts again.
TEST_F(LibraryRecordCaps, ARemappedRootCountsAsAnotherUnderlying) {
    Handlers::v3::BuildOptionsTreeHandler trees;
    Handlers::Root2UnderlyingMapHandler mappings;
    run(trees, tree("ABC", 1, 1).data());
    run(trees, tree("ABC", 1, 3).data());
    EXPECT_EQ(Bridge::libraryRecordRoom().underlyings(), 1u);
    run(mappings, WireWriter().i32(1).str("ABC").str("XYZ").data());
    run(trees, tree("ABC", 1, 5).data());
    EXPECT_EQ(Bridge::libraryRecordRoom().underlyings(), 2u);
    run(mappings, WireWriter().i32(1).str("ABC").str("QQQ").data());
    run(trees, tree("ABC", 1, 7).data());
    EXPECT_EQ(Bridge::libraryRecordRoom().underlyings(), 3u);
    EXPECT_EQ(Bridge::libraryRecordRoom().options(), 8u);

    // The library reads a root up to its first NUL: bytes after it name no other root.
    run(mappings, WireWriter().i32(1).str(std::string("ABC\0X", 5)).str("RRR").data());
    run(trees, tree("ABC", 1, 9).data());
    EXPECT_EQ(Bridge::libraryRecordRoom().underlyings(), 4u);
    run(mappings, WireWriter().i32(1).str(std::string("ABC\0Y", 5)).str(std::string("SSS\0T", 5)).data());
    run(trees, tree("ABC", 1, 11).data());
    EXPECT_EQ(Bridge::libraryRecordRoom().underlyings(), 5u);
}

}  // namespace
