// A request in progress gives way when its session or the service stops, or once it has used up its
// CPU budget. The session makes a RequestBudget for each request, holding its stop flag and the CPU
// its threads may take, and opens a StopScope on it around the request's work; a thread a model
// starts for the request opens a scope of its own on the same budget (currentRequest), so that its
// CPU is charged there too. The loops whose length a client sets call giveWayIfStopping, which
// throws RequestStopped (or RequestOverBudget) so that the request ends without a reply.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Logging/RequestLog.h"

namespace models {

class RequestStopped : public std::runtime_error {
public:
    RequestStopped() : std::runtime_error("the session is stopping: request dropped") {}

protected:
    explicit RequestStopped(const char* what) : std::runtime_error(what) {}
};

// Thrown where a stop would be once the request's threads have taken more CPU than its budget: the
// request ends as a stopped one, and its session writes the one line that says so.
class RequestOverBudget : public RequestStopped {
public:
    RequestOverBudget() : RequestStopped("the request is over its CPU budget: request dropped") {}
};

// What a request may spend in CPU time, summed over its threads. The costliest ordinary requests
// measured take up to about 4.5 s (an option tree of 100,000 strikes; a RISK_2D of 2,000 positions
// over 1,000 points with strike tables, or of 380 underlyings over 10,000 points, up to about 1.4 s);
// the budget leaves room for a slower machine and ends any request within about 10 s.
constexpr std::chrono::nanoseconds REQUEST_CPU_BUDGET = std::chrono::seconds(10);

// One request's stop flag, CPU account and log budget, shared by its threads.
class RequestBudget {
public:
    // `stopping` may be null (nothing stops the request but its budget). The request's log budget is
    // the one of the thread that makes it (none outside a request's log).
    RequestBudget(const std::atomic<int>* stopping, std::chrono::nanoseconds cpuBudget);
    RequestBudget(const RequestBudget&) = delete;
    RequestBudget& operator=(const RequestBudget&) = delete;

    // CPU charged so far by the request's threads: each charges at its checks and when its scope ends.
    std::chrono::nanoseconds spent() const {
        return std::chrono::nanoseconds(m_spentNs.load(std::memory_order_relaxed));
    }
    std::chrono::nanoseconds budget() const { return std::chrono::nanoseconds(m_budgetNs); }
    bool exceeded() const { return m_spentNs.load(std::memory_order_relaxed) > m_budgetNs; }
    // True once a check has ended the request over its budget (one that finished anyway is answered).
    bool droppedOverBudget() const { return m_dropped.load(std::memory_order_relaxed); }
    void markDroppedOverBudget() { m_dropped.store(true, std::memory_order_relaxed); }
    bool stopping() const { return m_stopping != nullptr && m_stopping->load(std::memory_order_relaxed) != 0; }

    // The request's sizes as its handler read them, for the line that reports it over budget.
    void describe(std::string counts) { m_counts = std::move(counts); }
    const std::string& counts() const { return m_counts; }

    void charge(std::int64_t cpuNs) { m_spentNs.fetch_add(cpuNs, std::memory_order_relaxed); }

    const std::shared_ptr<Logging::RequestLogBudget>& log() const { return m_log; }

private:
    const std::atomic<int>* const m_stopping;
    const std::shared_ptr<Logging::RequestLogBudget> m_log;
    const std::int64_t m_budgetNs;
    std::atomic<std::int64_t> m_spentNs{0};
    std::atomic<bool> m_dropped{false};
    std::string m_counts;
};

// While it lives, `request` (null: none) is this thread's request: its checks give way to the
// request's stop and budget, the thread's CPU time from the scope's start to its end is charged to
// it, and what the thread logs counts against the request's log budget. Scopes nest; the outer one
// charges nothing for the time the inner one lived.
class StopScope {
public:
    explicit StopScope(RequestBudget* request);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    RequestBudget* m_previous;
    std::optional<Logging::RequestLogShare> m_log;
};

// The request this thread works for; null outside any scope (then nothing stops the work).
RequestBudget* currentRequest();

// Sets the counts the over-budget line names, when this thread works for a request (its own thread,
// before it starts any other).
void describeCurrentRequest(const std::string& counts);

// Throws RequestStopped when this thread's request is to give way: its session stops or its CPU is
// spent. A few loads and a countdown per call; the CPU clock, a system call, is read only every few
// milliseconds, so that it is cheap enough for every position of every point.
void giveWayIfStopping();

}  // namespace models
