#include "calcdll_api/LibraryRecordRoom.h"

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bridge::LibraryRecordRoom;
using Bridge::NewRecords;

NewRecords records(std::vector<std::string> symbols, std::vector<std::string> roots, std::size_t options) {
    NewRecords r;
    r.symbols = std::move(symbols);
    r.roots = std::move(roots);
    r.options = options;
    return r;
}

// Names held take no room, a name given twice in one request counts once, symbols and roots count
// apart, and a refused request counts nothing.
TEST(LibraryRecordRoom, NewNamesAndOptionsCountUpToTheCapsAndARefusalCountsNothing) {
    LibraryRecordRoom room({3, 5});
    EXPECT_FALSE(room.admit(records({"A", "A", "B"}, {}, 2)));
    EXPECT_FALSE(room.admit(records({"A", "B"}, {"R"}, 3)));
    EXPECT_EQ(room.underlyings(), 3u);
    EXPECT_EQ(room.options(), 5u);

    const auto underlyings = room.admit(records({"A", "C"}, {}, 0));
    ASSERT_TRUE(underlyings);
    std::ostringstream text;
    text << *underlyings;
    EXPECT_EQ(text.str(), "1 new underlyings with 3 held, at most 3");
    const auto options = room.admit(records({"A"}, {}, 1));
    ASSERT_TRUE(options);
    EXPECT_STREQ(options->what, "options");
    EXPECT_EQ(options->held, 5u);
    EXPECT_FALSE(room.admit(records({"B"}, {}, 0)));
    EXPECT_FALSE(room.admit(records({}, {"R"}, 0)));
    EXPECT_TRUE(room.admit(records({"R"}, {}, 0)));  // the symbol "R" is not the root "R"
    EXPECT_EQ(room.underlyings(), 3u);
    EXPECT_EQ(room.options(), 5u);

    room.clear();
    EXPECT_EQ(room.underlyings(), 0u);
    EXPECT_EQ(room.options(), 0u);
    EXPECT_FALSE(room.admit(records({"C", "D", "E"}, {}, 5)));
    // A count far past the cap cannot wrap around it.
    EXPECT_TRUE(room.admit(records({}, {}, static_cast<std::size_t>(-1))));
}

// The check and the count are one step: requests racing for the last room never take more than it.
TEST(LibraryRecordRoom, ConcurrentRequestsNeverTakeMoreThanTheCap) {
    LibraryRecordRoom room({100000, 2500});
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&room, &admitted, t] {
            // Each thread's ten names take no option, so they are admitted whoever wins the options.
            for (int i = 0; i < 10; ++i)
                EXPECT_FALSE(room.admit(records({"T" + std::to_string(t) + "-" + std::to_string(i)}, {}, 0)));
            for (int i = 0; i < 1000; ++i)
                if (!room.admit(records({"T" + std::to_string(t) + "-" + std::to_string(i % 10)}, {}, 1)))
                    ++admitted;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(admitted.load(), 2500);
    EXPECT_EQ(room.options(), 2500u);
    EXPECT_EQ(room.underlyings(), 40u);
}

}  // namespace
