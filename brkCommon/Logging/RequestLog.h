// What one request may write to the log.
//
// A request's threads share one budget of log bytes. It is kept in the logging core as an attribute
// of each of those threads, and the core's filter, which every record of the process passes whichever
// module writes it (a service or the calculation library it loads), consults it: once the bytes the
// request has written reach the budget, its further records at info and above are left out and
// counted, and the end of the request writes one line that says how many.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/log/attributes/attribute.hpp>
#include <boost/log/core/record_view.hpp>

namespace Logging {

class RequestLogBudget {
public:
    RequestLogBudget(std::string request, std::uintmax_t bytes) : m_request(std::move(request)), m_limit(bytes) {}

    // Whether a record may still be written; one that may not is counted as left out.
    bool admit() noexcept;
    // Charges a record's bytes; returns the room the request had left before it (a record may be larger
    // than the room: it is then cut to fit).
    std::uintmax_t charge(std::uintmax_t bytes) noexcept {
        const std::uintmax_t before = m_written.fetch_add(bytes, std::memory_order_relaxed);
        return before < m_limit ? m_limit - before : 0;
    }

    const std::string& request() const noexcept { return m_request; }
    std::uintmax_t limit() const noexcept { return m_limit; }
    std::uintmax_t written() const noexcept { return m_written.load(std::memory_order_relaxed); }
    std::uintmax_t leftOut() const noexcept { return m_leftOut.load(std::memory_order_relaxed); }
    // A whole budget again, nothing left out.
    void reset() noexcept {
        m_written.store(0, std::memory_order_relaxed);
        m_leftOut.store(0, std::memory_order_relaxed);
    }

private:
    const std::string m_request;
    const std::uintmax_t m_limit;
    std::atomic<std::uintmax_t> m_written{0};
    std::atomic<std::uintmax_t> m_leftOut{0};
};

// While it lives, `budget` is this thread's request budget (null: none); the one before comes back
// after it. A thread that a request starts takes its creator's budget (currentRequestLog) this way.
class RequestLogShare {
public:
    explicit RequestLogShare(std::shared_ptr<RequestLogBudget> budget);
    ~RequestLogShare();
    RequestLogShare(const RequestLogShare&) = delete;
    RequestLogShare& operator=(const RequestLogShare&) = delete;

private:
    boost::log::attribute m_previous;
};

// One request's budget, opened once per request on the thread that processes it. Its end writes, when
// records were left out, the line "<request>: <n> log lines left out, the request had written <bytes>
// bytes of its <budget>".
class RequestLog {
public:
    // What one request may write: a DUMP_STOCK of several thousand options fits, while a request that
    // repeats a warning for each of its elements cannot add more than a megabyte.
    static constexpr std::uintmax_t kBudgetBytes = 1000000;

    explicit RequestLog(std::string request, std::uintmax_t bytes = kBudgetBytes);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Ends one request and begins the next on the same budget, for a thread that runs one request
    // after another: writes the line of what was left out, if anything was, and renews the budget.
    void restart();

private:
    const std::shared_ptr<RequestLogBudget> m_budget;
    const RequestLogShare m_share;
};

// The budget of this thread's request; null outside one.
std::shared_ptr<RequestLogBudget> currentRequestLog();

namespace detail {
// The core filter's part: false for a record of a request past its budget.
bool admitRecord(const boost::log::attribute_value_set& values);
// The file sink's part: charges a record's bytes to its request, before it is written, so that it
// counts also when the file refuses it. Returns the room the request had left (none: unbounded).
std::uintmax_t chargeRecord(const boost::log::record_view& record, std::uintmax_t bytes);
}  // namespace detail

}  // namespace Logging
