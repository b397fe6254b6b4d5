#include "models/RequestStop.h"

#include <time.h>

#include <cerrno>
#include <system_error>

namespace models {

namespace {

// Calls between two looks at the coarse clock (a few nanoseconds each).
constexpr int CALLS_PER_LOOK = 32;
// The thread's CPU clock is read when the coarse clock has moved on by this much since the last read,
// or at every look once the request has less than CLOSE_TO_BUDGET left.
constexpr std::int64_t CHARGE_INTERVAL_NS = 2'000'000;
constexpr std::int64_t CLOSE_TO_BUDGET_NS = 50'000'000;

std::int64_t clockNs(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        throw std::system_error(errno, std::generic_category(), "clock_gettime");
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::int64_t threadCpuNs() { return clockNs(CLOCK_THREAD_CPUTIME_ID); }
std::int64_t coarseNs() { return clockNs(CLOCK_MONOTONIC_COARSE); }

struct ThreadAccount {
    RequestBudget* request = nullptr;
    std::int64_t cpuMark = 0;   // the thread's CPU clock when it last charged
    std::int64_t wallMark = 0;  // the coarse clock then
    int countdown = CALLS_PER_LOOK;

    void start(RequestBudget* r) {
        request = r;
        countdown = CALLS_PER_LOOK;
        if (r != nullptr) {
            cpuMark = threadCpuNs();
            wallMark = coarseNs();
        }
    }
    void chargeUpToNow() {
        const std::int64_t now = threadCpuNs();
        request->charge(now - cpuMark);
        cpuMark = now;
    }
};

thread_local ThreadAccount t_account;

[[noreturn]] void dropOverBudget(RequestBudget& request) {
    request.markDroppedOverBudget();
    throw RequestOverBudget();
}

}  // namespace

RequestBudget::RequestBudget(const std::atomic<int>* stopping, std::chrono::nanoseconds cpuBudget)
    : m_stopping(stopping), m_log(Logging::currentRequestLog()), m_budgetNs(cpuBudget.count()) {}

StopScope::StopScope(RequestBudget* request) : m_previous(t_account.request) {
    if (request != nullptr && request->log() != nullptr)
        m_log.emplace(request->log());
    if (m_previous != nullptr)
        t_account.chargeUpToNow();
    t_account.start(request);
}

StopScope::~StopScope() {
    try {
        if (t_account.request != nullptr)
            t_account.chargeUpToNow();
        t_account.start(m_previous);
    } catch (const std::system_error&) {
        // These clocks do not fail on Linux; were they to, the request keeps what it was charged and
        // the outer scope is current again all the same.
        t_account.request = m_previous;
    }
}

RequestBudget* currentRequest() { return t_account.request; }

void describeCurrentRequest(const std::string& counts) {
    if (t_account.request != nullptr)
        t_account.request->describe(counts);
}

void giveWayIfStopping() {
    ThreadAccount& account = t_account;
    RequestBudget* const request = account.request;
    if (request == nullptr)
        return;
    if (request->stopping())
        throw RequestStopped();
    if (request->exceeded())
        dropOverBudget(*request);
    if (--account.countdown > 0)
        return;
    account.countdown = CALLS_PER_LOOK;
    const std::int64_t wall = coarseNs();
    const std::int64_t left = (request->budget() - request->spent()).count();
    if (wall - account.wallMark < CHARGE_INTERVAL_NS && left > CLOSE_TO_BUDGET_NS)
        return;
    account.wallMark = wall;
    account.chargeUpToNow();
    if (request->exceeded())
        dropOverBudget(*request);
}

}  // namespace models
