/*
 * Keeps a request's log budget as an attribute of each thread in the logging core, where the core
 * filter and the file sink read it. RequestLog creates the budget and installs it on its own
 * thread through RequestLogShare. Other threads install the same budget by passing
 * currentRequestLog's result to a RequestLogShare. admitRecord refuses and counts records at info
 * and above once the charged bytes reach the limit, and chargeRecord adds each record's bytes
 * before it is written. restart, or the end of the RequestLog, reports the count and resets the
 * budget.
 */
#include "Logging/RequestLog.h"

#include <cstdint>
#include <utility>

#include <boost/log/attributes/constant.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>

#include "Logging/Log.h"

namespace Logging {

namespace {

using BudgetPtr = std::shared_ptr<RequestLogBudget>;

// A function-local static is built on its first call, so it is ready for any caller, even during
// static initialization.
const boost::log::attribute_name& budgetName() {
    static const boost::log::attribute_name name("RequestLogBudget");
    return name;
}

// Replaces this thread's budget attribute; returns the one it had (empty for none).
boost::log::attribute swapThreadBudget(boost::log::attribute next) {
    auto core = boost::log::core::get();
    const boost::log::attribute_set attributes = core->get_thread_attributes();
    boost::log::attribute previous;
    if (const auto found = attributes.find(budgetName()); found != attributes.end())
        previous = found->second;
    // The new set replaces the thread's set whole. The name is erased first because
    // attribute_set::insert leaves an existing entry in place.
    boost::log::attribute_set updated = attributes;
    updated.erase(budgetName());
    if (next)
        updated.insert(budgetName(), next);
    core->set_thread_attributes(updated);
    return previous;
}

}  // namespace

bool RequestLogBudget::admit() noexcept {
    // Only bytes already charged are compared, so the record that crosses the limit still passes.
    // For example, with a limit of 100 and 90 written, a record is admitted and charge(30) returns
    // 10. The next record sees 120 written and is counted as left out.
    if (written() < m_limit)
        return true;
    m_leftOut.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// A null budget installs an empty attribute, which removes the thread's budget while this object
// lives.
RequestLogShare::RequestLogShare(std::shared_ptr<RequestLogBudget> budget)
    : m_previous(swapThreadBudget(budget ? boost::log::attributes::constant<BudgetPtr>(std::move(budget))
                                         : boost::log::attribute())) {}

RequestLogShare::~RequestLogShare() {
    try {
        swapThreadBudget(m_previous);
    } catch (...) {
        // The core could not copy its attribute set: the thread keeps the budget, which only bounds it.
    }
}

RequestLog::RequestLog(std::string request, std::uintmax_t bytes)
    : m_budget(std::make_shared<RequestLogBudget>(std::move(request), bytes)), m_share(m_budget) {}

RequestLog::~RequestLog() {
    try {
        restart();
    } catch (...) {
        // Logging is not worth failing the request's end for.
    }
}

void RequestLog::restart() {
    if (m_budget->leftOut() != 0) {
        // This thread draws on the budget: the line must not.
        const RequestLogShare outside(nullptr);
        LOG_SEV(warning) << m_budget->request() << ": " << m_budget->leftOut()
                         << " log lines left out, the request had written " << m_budget->written()
                         << " bytes of its " << m_budget->limit();
    }
    // The counts are read into the warning before they are zeroed here.
    m_budget->reset();
}

std::shared_ptr<RequestLogBudget> currentRequestLog() {
    const boost::log::attribute_set attributes = boost::log::core::get()->get_thread_attributes();
    const auto found = attributes.find(budgetName());
    if (found == attributes.end())
        return nullptr;
    // A value of another type under this name gives null instead of throwing.
    return boost::log::extract_or_default<BudgetPtr>(found->second.get_value(), BudgetPtr());
}

namespace detail {

bool admitRecord(const boost::log::attribute_value_set& values) {
    const auto found = values.find(budgetName());
    if (found == values.end())
        return true;
    // Records no file takes cost nothing.
    const auto severity = boost::log::extract<Log::severity_level>("Severity", values);
    if (!severity || *severity < Log::info)
        return true;
    const auto budget = found->second.extract<BudgetPtr>();
    // An empty pointer stored in the attribute admits every record.
    return !budget || !*budget || (*budget)->admit();
}

std::uintmax_t chargeRecord(const boost::log::record_view& record, std::uintmax_t bytes) {
    const auto budget = boost::log::extract<BudgetPtr>(budgetName(), record.attribute_values());
    if (budget && *budget)
        return (*budget)->charge(bytes);
    // With no budget, the returned room has no limit, so the sink writes the whole record.
    return UINTMAX_MAX;
}

}  // namespace detail

}  // namespace Logging
