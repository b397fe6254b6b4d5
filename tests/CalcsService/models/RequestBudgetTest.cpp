// A request's stop flag and CPU budget, as the request's own thread and the threads it starts see them.
#include "models/RequestStop.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

nanoseconds threadCpu() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

// Spins until this thread has taken `cpu` more, without looking at the request.
void burn(nanoseconds cpu) {
    const nanoseconds until = threadCpu() + cpu;
    while (threadCpu() < until) {
    }
}

// Calls the check until it throws; how many calls it took, 0 when it never did within far more calls
// than any budget here takes (a check that never gives way fails instead of hanging).
template <class Stopped>
long checksUntil() {
    for (long calls = 1; calls <= 2'000'000'000; ++calls) {
        try {
            models::giveWayIfStopping();
        } catch (const Stopped&) {
            return calls;
        }
    }
    return 0;
}

TEST(RequestBudget, OutsideAnyRequestNothingGivesWay) {
    EXPECT_EQ(models::currentRequest(), nullptr);
    for (int i = 0; i < 100000; ++i)
        models::giveWayIfStopping();
}

TEST(RequestBudget, AStopEndsTheRequestAsStoppedNotAsOverBudget) {
    std::atomic<int> stopping{0};
    models::RequestBudget request(&stopping, std::chrono::hours(1));
    const models::StopScope scope(&request);
    for (int i = 0; i < 1000; ++i)
        models::giveWayIfStopping();
    stopping = 1;
    try {
        models::giveWayIfStopping();
        ADD_FAILURE() << "no stop";
    } catch (const models::RequestOverBudget&) {
        ADD_FAILURE() << "a stop taken for a spent budget";
    } catch (const models::RequestStopped&) {
    }
    EXPECT_FALSE(request.droppedOverBudget());
}

// A request's checks give way once its CPU is spent, and every later check does too.
TEST(RequestBudget, ChecksGiveWayOnceTheRequestsCpuIsSpent) {
    models::RequestBudget request(nullptr, milliseconds(20));
    {
        const models::StopScope scope(&request);
        EXPECT_GE(checksUntil<models::RequestOverBudget>(), 2);
        EXPECT_THROW(models::giveWayIfStopping(), models::RequestOverBudget);
    }
    EXPECT_TRUE(request.droppedOverBudget());
    EXPECT_GT(request.spent(), milliseconds(20));
    EXPECT_EQ(models::currentRequest(), nullptr);
}

// A request that takes more than its budget between checks, and then ends without another, is not
// dropped: it is answered.
TEST(RequestBudget, ARequestThatFinishesIsNotDroppedHoweverLongItTook) {
    models::RequestBudget request(nullptr, milliseconds(1));
    {
        const models::StopScope scope(&request);
        burn(milliseconds(5));
    }
    EXPECT_TRUE(request.exceeded());
    EXPECT_FALSE(request.droppedOverBudget());
}

// A thread a model starts charges its CPU to the request that started it, so that the request's own
// thread, which took next to nothing, finds the budget spent.
TEST(RequestBudget, AThreadAModelStartsChargesTheSameBudget) {
    models::RequestBudget request(nullptr, milliseconds(30));
    const models::StopScope scope(&request);
    models::RequestBudget* const shared = models::currentRequest();
    ASSERT_EQ(shared, &request);
    std::thread worker([shared] {
        const models::StopScope own(shared);
        burn(milliseconds(50));
    });
    worker.join();
    EXPECT_GE(request.spent(), milliseconds(50));
    EXPECT_THROW(models::giveWayIfStopping(), models::RequestOverBudget);
}

// Two threads that both look at the request: each gives way, whichever spent the CPU.
TEST(RequestBudget, EveryThreadOfTheRequestGivesWay) {
    models::RequestBudget request(nullptr, milliseconds(40));
    const models::StopScope scope(&request);
    std::atomic<long> otherChecks{0};
    std::thread other([shared = models::currentRequest(), &otherChecks] {
        const models::StopScope own(shared);
        otherChecks = checksUntil<models::RequestOverBudget>();
    });
    EXPECT_GE(checksUntil<models::RequestOverBudget>(), 1);
    other.join();
    EXPECT_GE(otherChecks.load(), 1);
    EXPECT_GT(request.spent(), milliseconds(40));
}

// An inner scope charges its own request; the outer one is not charged for the time the inner lived.
TEST(RequestBudget, AnInnerScopeChargesItsOwnRequestOnly) {
    models::RequestBudget outer(nullptr, std::chrono::hours(1));
    models::RequestBudget inner(nullptr, std::chrono::hours(1));
    {
        const models::StopScope outerScope(&outer);
        {
            const models::StopScope innerScope(&inner);
            EXPECT_EQ(models::currentRequest(), &inner);
            burn(milliseconds(30));
        }
        EXPECT_EQ(models::currentRequest(), &outer);
    }
    // Both scopes have ended, so each request holds all it was charged.
    EXPECT_GE(inner.spent(), milliseconds(30));
    EXPECT_LT(outer.spent(), milliseconds(30));
}

}  // namespace
