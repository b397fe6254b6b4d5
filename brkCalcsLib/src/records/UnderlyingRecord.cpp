/*
 * Holds one underlying's quotes, deliverables, dividends and the option groups built on it. Groups
 * are kept in expiry order. Each group's main list is doubly linked in ascending strike, holding a
 * call or a lone put per strike. The put of a strike that also has a call hangs on that call as
 * its pair and is linked into a separate chain of pairs. Trades and quotes update the stored
 * prices under m_quoteLock, and the first usable price becomes the calculation price that options
 * read. AttachOptionToUnderlying builds the group structure under m_lock, while dividends and
 * other host callbacks run with no lock held. Process refreshes every group's at-the-money data,
 * recalculates dirty options in the montage and publishes an expiry summary.
 */
#include "records/UnderlyingRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Logging/ClientText.h"
#include "Logging/Log.h"
#include "calendar/ExpirationTime.h"
#include "calendar/GroupDividends.h"
#include "calendar/TapeClock.h"
#include "pricing/PricingModel.h"
#include "records/OptionGroup.h"
#include "records/OptionRecord.h"
#include "records/RecordProcessor.h"
#include "records/RecordRegistry.h"
#include "records/ResultPublisher.h"

using Pricing::EPS;

namespace {

constexpr double kPriceChange = 0.001;
// Longest main-list walk in AttachOptionToUnderlying before the option is refused.
constexpr int kMaxStrikeSteps = 1000;

// Usable when ask is above bid and the spread is under 0.05·f in price or under 1%·f of ask. With
// f=1: 10.00/10.04 passes on price, 100/100.5 passes on ratio (about 0.5%), and 100/102 fails
// (about 1.96%). With f=5 the last one passes, since 1.96% is under 5%.
bool IsQuoteUsable(double f, double bid, double ask) {
    return ask > EPS && ask > bid + EPS && (std::fabs(ask - bid) < 0.05 * f || std::fabs(ask - bid) / ask < 0.01 * f);
}

// An input every option of a group reads (a rate, the dividends) changed: the montage recalculates
// the option, and a quoted one is recalculated now as well, since the montage may be off.
void RecalculateForNewInput(CBaseOptionRecord* option) {
    option->SetDirty();
    if (option->HasQuote())
        CRecordProcessor::Instance().Post(option);
}

bool SameExpiry(const CBaseOptionRecord& a, const DllDate& expiry) { return IsDateEqual(a.Expiry(), expiry); }

// The nearest pairs hanging on the main list before and after a main-list option.
CBaseOptionRecord* PreviousPair(const CBaseOptionRecord* mainOption) {
    // Walks the main list back from the option and returns the pair of the first option that has
    // one. NextPair walks forward the same way.
    for (CBaseOptionRecord* o = mainOption->m_pPrev; o; o = o->m_pPrev)
        if (o->m_pPair)
            return o->m_pPair;
    return nullptr;
}

CBaseOptionRecord* NextPair(const CBaseOptionRecord* mainOption) {
    for (CBaseOptionRecord* o = mainOption->m_pNext; o; o = o->m_pNext)
        if (o->m_pPair)
            return o->m_pPair;
    return nullptr;
}

// Hangs `put` on the main-list option `call` and links it into the chain of pair puts.
void HangPair(CBaseOptionRecord* call, CBaseOptionRecord* put) {
    // The put goes between the nearest pairs on either side, so the chain of pairs stays in strike
    // order without sitting on the main list.
    call->m_pPair = put;
    put->m_pPair = call;
    put->m_pPrev = PreviousPair(call);
    put->m_pNext = NextPair(call);
    if (put->m_pPrev)
        put->m_pPrev->m_pNext = put;
    if (put->m_pNext)
        put->m_pNext->m_pPrev = put;
}

}  // namespace

CBaseUnderlyingRecord::CBaseUnderlyingRecord(const std::string& symbol, PFN_DIVI_CALLBACK dividendCallback)
    : m_symbol(symbol), m_dividendCallback(dividendCallback) {}

CBaseUnderlyingRecord::~CBaseUnderlyingRecord() = default;

// -1 means the host gave no id: it is stored but never entered in the registry's id map.
int CBaseUnderlyingRecord::RegisterForeignId(int32_t id) {
    m_foreignId = id;
    if (id == -1)
        return -1;
    CRecordRegistry::Instance().MapUnderlyingId(id, m_internalId);
    return id;
}

SUnderlyingQuote CBaseUnderlyingRecord::GetUnderlyingQuote() const {
    std::shared_lock<std::shared_mutex> lock(m_quoteLock);
    return SUnderlyingQuote{m_last, m_bid, m_ask};
}

// Non-finite prices and changes within kPriceChange return with stored false. deliveryPriceArrived
// is true only when this trade makes the component price positive for the first time.
CBaseUnderlyingRecord::SPriceChange CBaseUnderlyingRecord::ApplyTrade(double last, bool feedFlag) {
    SPriceChange change;
    if (!std::isfinite(last))
        return change;
    {
        std::unique_lock<std::shared_mutex> lock(m_quoteLock);
        if (std::fabs(last - m_last) <= kPriceChange)
            return change;
        const bool hadDeliveryPrice = HasDeliveryPriceLocked();
        m_last = last;
        change.deliveryPriceArrived = !hadDeliveryPrice && HasDeliveryPriceLocked();
    }
    change.stored = true;
    m_bFeedFlag = feedFlag;
    // Runs after the quote lock's scope has closed, since UpdateUnderlyingPrice takes that lock
    // shared and a thread may not do so while holding it exclusively.
    change.firstUsablePrice = UpdateUnderlyingPrice(true);
    return change;
}

// Same rules as ApplyTrade, applied to bid and ask together: the quote is ignored only when both
// moved by 0.001 or less.
CBaseUnderlyingRecord::SPriceChange CBaseUnderlyingRecord::ApplyQuote(double bid, double ask, bool feedFlag) {
    SPriceChange change;
    if (!std::isfinite(bid) || !std::isfinite(ask))
        return change;
    {
        std::unique_lock<std::shared_mutex> lock(m_quoteLock);
        if (std::fabs(bid - m_bid) <= kPriceChange && std::fabs(ask - m_ask) <= kPriceChange)
            return change;
        const bool hadDeliveryPrice = HasDeliveryPriceLocked();
        m_bid = bid;
        m_ask = ask;
        change.deliveryPriceArrived = !hadDeliveryPrice && HasDeliveryPriceLocked();
    }
    change.stored = true;
    change.firstUsablePrice = UpdateUnderlyingPrice(false);
    m_bFeedFlag = feedFlag;
    return change;
}

// The caller holds m_quoteLock, so the fields are read directly.
bool CBaseUnderlyingRecord::HasDeliveryPriceLocked() const {
    return CDeliverable::ComponentPrice(SUnderlyingQuote{m_last, m_bid, m_ask}) > 0.0;
}

// Returns false while no option data exists, so a price arriving before any option is attached
// does not count as first. The calculation price is overwritten by every usable tick. A trade uses
// last, and a quote uses the mid of a usable spread.
bool CBaseUnderlyingRecord::UpdateUnderlyingPrice(bool trade) {
    CUnderlyingOptionData* data = m_pOptionDataView.load(std::memory_order_acquire);
    if (!data)
        return false;
    const SUnderlyingQuote quote = GetUnderlyingQuote();
    double price = 0.0;
    if (trade) {
        if (quote.last > EPS)
            price = quote.last;
    } else {
        // Before the first price a wider spread is accepted.
        const double f = data->m_calcPrice < EPS ? 5.0 : 1.0;
        if (quote.bid > EPS && IsQuoteUsable(f, quote.bid, quote.ask))
            price = (quote.bid + quote.ask) * 0.5;
    }
    // One exchange: of two feed threads, only one finds the price missing before.
    return price > EPS && data->m_calcPrice.exchange(price) < EPS;
}

// Price is read before taking the group lock. Only quoted options that accept this as their first
// underlying price and price on the underlying are returned, for the caller to recalculate.
std::vector<CBaseOptionRecord*> CBaseUnderlyingRecord::GiveFirstPriceToQuotedOptions() {
    std::vector<CBaseOptionRecord*> recalculate;
    const double price = CalcPrice();
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (!m_pOptionData)
        return recalculate;
    for (const auto& group : m_pOptionData->m_groups)
        group->ForEachOption([&](CBaseOptionRecord* o) {
            if (o->HasQuote() && o->TakeFirstUnderlyingPrice(price) && o->PricesOnUnderlying())
                recalculate.push_back(o);
        });
    return recalculate;
}

std::shared_ptr<CUnderlyingOptionData> CBaseUnderlyingRecord::GetOrCreateOptionData() {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    CreateOptionDataLocked();
    return m_pOptionData;
}

// The caller holds m_lock exclusively. The raw view is published with release order, so CalcPrice
// and UpdateUnderlyingPrice can read through it without m_lock and see a constructed object.
void CBaseUnderlyingRecord::CreateOptionDataLocked() {
    if (m_pOptionData)
        return;
    m_pOptionData = std::make_shared<CUnderlyingOptionData>();
    m_pOptionDataView.store(m_pOptionData.get(), std::memory_order_release);
}

double CBaseUnderlyingRecord::CalcPrice() const {
    const CUnderlyingOptionData* data = m_pOptionDataView.load(std::memory_order_acquire);
    return data ? data->m_calcPrice.load() : 0.0;
}

// Returns the group index, or -1 when the option is refused. A refused option is left unlinked
// with no group, which the registry checks.
int CBaseUnderlyingRecord::AttachOptionToUnderlying(CBaseOptionRecord* option, const SExpiryKind& kind) {
    std::shared_ptr<COptionGroup> newAloneGroup;
    int result = -1;
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        CreateOptionDataLocked();
        // The exclusive lock is released on this return too, so refusing here leaves the record
        // unchanged apart from creating its option data.
        if (option->Strike() < EPS) {
            std::printf("if( pOptionRecord->m_pData->m_strike < EPS )\n");
            return -1;
        }
        auto& groups = m_pOptionData->m_groups;
        const DllDate& expiry = option->Expiry();
        std::shared_ptr<COptionGroup> group;

        // Stops at the group with the same expiry and root, or at the first group expiring later.
        // Groups with the same expiry but another root are passed over, so a new root's group goes
        // after them.
        std::size_t i = 0;
        for (; i < groups.size(); ++i) {
            CBaseOptionRecord* first = groups[i]->m_pFirstOption;
            if (SameExpiry(*first, expiry) && first->Root() == option->Root())
                break;
            if (!IsDateBefore(first->Expiry(), expiry) && !SameExpiry(*first, expiry))
                break;
        }

        if (i < groups.size() && SameExpiry(*groups[i]->m_pFirstOption, expiry) &&
            groups[i]->m_pFirstOption->Root() == option->Root()) {
            group = groups[i];
            CBaseOptionRecord* previous = nullptr;
            CBaseOptionRecord* current = group->m_pFirstOption;
            int steps = 0;
            bool paired = false;
            // The main list is in ascending strike, so the walk stops at the first strike above
            // the option's. A matching strike already paired, or holding the same type, refuses
            // the option.
            while (current && current->Strike() < option->Strike() + EPS) {
                if (std::fabs(current->Strike() - option->Strike()) < EPS) {
                    if (current->m_pPair || current->IsPut() == option->IsPut())
                        return -1;
                    if (!current->IsPut()) {
                        HangPair(current, option);
                    } else {
                        // A call takes the place of the lone put, which then hangs on it.
                        option->m_pPrev = current->m_pPrev;
                        option->m_pNext = current->m_pNext;
                        if (option->m_pPrev)
                            option->m_pPrev->m_pNext = option;
                        else
                            group->m_pFirstOption = option;
                        if (option->m_pNext)
                            option->m_pNext->m_pPrev = option;
                        HangPair(option, current);
                    }
                    paired = true;
                    break;
                }
                previous = current;
                current = current->m_pNext;
                // Refused before any link is written, so the group is unchanged.
                if (++steps > kMaxStrikeSteps)
                    return -1;
            }
            // No equal strike: the option, call or put, goes on the main list between previous and
            // current. A null previous makes it the head.
            if (!paired) {
                option->m_pPrev = previous;
                option->m_pNext = current;
                if (previous)
                    previous->m_pNext = option;
                else
                    group->m_pFirstOption = option;
                if (current)
                    current->m_pPrev = option;
            }
            result = static_cast<int>(i);
        } else {
            // The new group starts with the option as its only member. Later groups shift up one:
            // inserting at 1 among 3 renumbers old groups 1 and 2 to 2 and 3.
            group = std::make_shared<COptionGroup>(this, static_cast<int>(i), option);
            groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(i), group);
            for (std::size_t j = i + 1; j < groups.size(); ++j)
                groups[j]->m_index = static_cast<int>(j);
            result = static_cast<int>(i);
            newAloneGroup = group;
        }

        option->m_pUnderlyingRecord = this;
        option->m_pOptionGroup = group;
        group->m_pOwner = this;
        // Settlement is recomputed from the group's first option on every attach.
        SetExpirationTime(group->m_settlement, &group->m_pFirstOption->Expiry(), m_symbol, kind);
    }
    // The option is linked now: a failed dividend fetch must not undo its creation.
    if (newAloneGroup) {
        try {
            FetchGroupDividends(newAloneGroup);
        } catch (const std::exception& e) {
            LOG_SEV(error) << "dividends of a new group of " << Logging::ClientTextView(m_symbol)
                           << " failed: " << Logging::ClientTextView(e.what());
        }
    }
    return result;
}

// Type 0 looks for a call and anything else for a put. Only groups of the same expiry are
// searched, checking each main-list option and its pair. The walk stops at the first group without
// a first option.
CBaseOptionRecord* CBaseUnderlyingRecord::FindOptionRecord(const std::string& root, int type, const DllDate& expiry,
                                                           double strike) const {
    const char typeChar = type == 0 ? 'c' : 'p';
    auto matches = [&](const CBaseOptionRecord* o) {
        return o && o->Type() == typeChar && o->Root() == root && SameExpiry(*o, expiry) &&
               std::fabs(o->Strike() - strike) < EPS;
    };
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (!m_pOptionData)
        return nullptr;
    for (const auto& group : m_pOptionData->m_groups) {
        if (!group->m_pFirstOption)
            break;
        if (!SameExpiry(*group->m_pFirstOption, expiry))
            continue;
        for (CBaseOptionRecord* o = group->m_pFirstOption; o; o = o->m_pNext) {
            if (matches(o))
                return o;
            if (matches(o->m_pPair))
                return o->m_pPair;
        }
    }
    return nullptr;
}

// The expiry is copied under the lock, and the host is asked without it. An empty result leaves
// the group's dividends and options unchanged. Otherwise every option of the group is marked
// dirty.
void CBaseUnderlyingRecord::FetchGroupDividends(const std::shared_ptr<COptionGroup>& group) {
    DllDate expiry;
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        if (!group->m_pFirstOption)
            return;
        expiry = group->m_pFirstOption->Expiry();
    }
    // The host answers on this thread and may call into the library: no lock is held here.
    auto dividends = FetchDividends(m_dividendCallback, m_symbol, CTapeClock::Instance().Snapshot(), expiry);
    if (!dividends)
        return;
    group->SetDividends(std::move(*dividends));
    group->ForgetCarry();
    std::shared_lock<std::shared_mutex> lock(m_lock);
    group->ForEachOption(RecalculateForNewInput);
}

// The group pointers are copied so the lock is not held across host callbacks, and the groups stay
// alive even if the list changes meanwhile.
void CBaseUnderlyingRecord::RefreshDividends() {
    std::vector<std::shared_ptr<COptionGroup>> groups;
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        if (!m_pOptionData) {
            LOG_SEV(warning) << "RefreshDividends skipped, m_pOptionData is NULL";
            return;
        }
        groups = m_pOptionData->m_groups;
    }
    LOG_SEV(info) << "RefreshDividends, option groups: " << groups.size();
    for (const auto& group : groups)
        FetchGroupDividends(group);
}

// Resolving each component registers this record as a holder of root on it, so that component's
// price changes can reach these options. A null find resolves no components.
void CBaseUnderlyingRecord::SetDeliverable(const std::string& root, double cash,
                                           const std::vector<DeliveryComponent>& components,
                                           const std::function<CBaseUnderlyingRecord*(const std::string&)>& find) {
    const ComponentResolver resolve = [&](const std::string& symbol) -> std::shared_ptr<IQuoteSource> {
        CBaseUnderlyingRecord* component = find ? find(symbol) : nullptr;
        if (!component)
            return nullptr;
        component->AddDeliveryHolder(this, root);
        // Components are records of the library, which outlive every deliverable that names them.
        return std::shared_ptr<IQuoteSource>(component, [](IQuoteSource*) {});
    };
    GetOrCreateDeliverable(root)->SetDeliverable(cash, components, resolve);
}

void CBaseUnderlyingRecord::AddDeliveryHolder(CBaseUnderlyingRecord* holder, const std::string& root) {
    std::lock_guard<std::mutex> lock(m_holdersLock);
    const auto entry = std::make_pair(holder, root);
    // A holder and root already listed are not added again.
    if (std::find(m_deliveryHolders.begin(), m_deliveryHolders.end(), entry) == m_deliveryHolders.end())
        m_deliveryHolders.push_back(entry);
}

// The holders are copied under the lock and queried without it, since OptionsOfRoot takes each
// holder's m_lock. Only quoted options with delivery mode 1 are returned.
std::vector<CBaseOptionRecord*> CBaseUnderlyingRecord::QuotedOptionsDeliveringThis() const {
    std::vector<std::pair<CBaseUnderlyingRecord*, std::string>> holders;
    {
        std::lock_guard<std::mutex> lock(m_holdersLock);
        holders = m_deliveryHolders;
    }
    std::vector<CBaseOptionRecord*> quoted;
    for (const auto& [holder, root] : holders)
        for (CBaseOptionRecord* option : holder->OptionsOfRoot(root))
            if (option->HasQuote() && option->DeliveryMode() == 1)
                quoted.push_back(option);
    return quoted;
}

// Exclusive lock, since operator[] inserts an empty entry that is filled in here.
std::shared_ptr<CDeliverable> CBaseUnderlyingRecord::GetOrCreateDeliverable(const std::string& root) {
    std::unique_lock<std::shared_mutex> lock(m_deliveryLock);
    auto& deliverable = m_deliveries[root];
    if (!deliverable)
        deliverable = std::make_shared<CDeliverable>();
    return deliverable;
}

// An unknown root gives 0.0. The copied shared_ptr keeps the deliverable alive after the lock is
// dropped.
double CBaseUnderlyingRecord::DeliveryValue(const std::string& root) const {
    std::shared_ptr<CDeliverable> deliverable;
    {
        std::shared_lock<std::shared_mutex> lock(m_deliveryLock);
        const auto found = m_deliveries.find(root);
        if (found == m_deliveries.end())
            return 0.0;
        deliverable = found->second;
    }
    return deliverable->DeliveryValue();
}

// Order is group order (by expiry), then each group's ForEachOption order.
std::vector<CBaseOptionRecord*> CBaseUnderlyingRecord::OptionsInOrder() const {
    std::vector<CBaseOptionRecord*> options;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (m_pOptionData)
        for (const auto& group : m_pOptionData->m_groups)
            group->ForEachOption([&](CBaseOptionRecord* o) { options.push_back(o); });
    return options;
}

std::vector<CBaseOptionRecord*> CBaseUnderlyingRecord::OptionsOfRoot(const std::string& root) const {
    std::vector<CBaseOptionRecord*> options;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (m_pOptionData)
        for (const auto& group : m_pOptionData->m_groups)
            if (group->m_pFirstOption && group->m_pFirstOption->Root() == root)
                group->ForEachOption([&](CBaseOptionRecord* o) { options.push_back(o); });
    return options;
}

// One entry per group with its expiration stamp and its options' foreign ids, which are -1 where
// none was registered.
std::vector<std::pair<DllDateTime, std::vector<int64_t>>> CBaseUnderlyingRecord::ForeignIdsByGroup() const {
    std::vector<std::pair<DllDateTime, std::vector<int64_t>>> groups;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (!m_pOptionData)
        return groups;
    for (const auto& group : m_pOptionData->m_groups) {
        std::vector<int64_t> ids;
        group->ForEachOption([&](CBaseOptionRecord* o) { ids.push_back(o->ForeignId()); });
        groups.emplace_back(group->ExpirationStamp(), std::move(ids));
    }
    return groups;
}

// Returns the number of groups marked. With no option data it returns 0.
int CBaseUnderlyingRecord::MarkGroupsForRecalculation() {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (!m_pOptionData)
        return 0;
    for (const auto& group : m_pOptionData->m_groups) {
        group->ForgetCarry();
        group->ForEachOption(RecalculateForNewInput);
    }
    return static_cast<int>(m_pOptionData->m_groups.size());
}

void CBaseUnderlyingRecord::SetUseUserRates(bool use) {
    // exchange returns the old value, so groups are recalculated only when the setting actually
    // changes.
    if (m_bUseUserRates.exchange(use) != use)
        MarkGroupsForRecalculation();
}

bool CBaseUnderlyingRecord::HasOptions() const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_pOptionData && !m_pOptionData->m_groups.empty();
}

void CBaseUnderlyingRecord::LogUnderlyingRecord() const {
    const SUnderlyingQuote quote = GetUnderlyingQuote();
    LOG_SEV(info) << ForeignId() << ", " << Logging::ClientTextView(m_symbol) << ", " << quote.bid << "/"
                  << quote.ask << "/" << quote.last;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (!m_pOptionData)
        return;
    for (const auto& group : m_pOptionData->m_groups) {
        if (!group->m_pFirstOption)
            continue;
        LogExpiryChain(group->m_pFirstOption->Expiry());
        group->ForEachOption([](const CBaseOptionRecord* o) { o->LogOptionRecord(); });
    }
}

// The tape clock is read once for the whole pass. Summaries are built under the shared lock and
// published after it is released.
void CBaseUnderlyingRecord::Process(int) {
    const DllDateTime tape = CTapeClock::Instance().Snapshot();
    std::vector<ExpirySummaryEntry> summaries;
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        if (!m_pOptionData || m_pOptionData->m_groups.empty()) {
            std::printf("underlying update skipped %s\n", m_symbol.c_str());
            return;
        }
        RefreshExpiryGroups(tape);
        for (const auto& group : m_pOptionData->m_groups) {
            const CBaseOptionRecord* first = group->m_pFirstOption;
            if (!first)
                continue;
            ExpirySummaryEntry entry;
            // Zeroing first pads roots shorter than the field with zeros. Longer roots are cut to
            // the field's size.
            std::memset(&entry, 0, sizeof entry);
            std::memcpy(entry.root, first->Root().data(), std::min(first->Root().size(), sizeof entry.root));
            // In 8 bits, 2024 + 48 = 2072 wraps to 24.
            entry.year = static_cast<uint8_t>(first->Expiry().year + 48);  // year - 2000, modulo 256
            entry.month = first->Expiry().month;
            entry.day = first->Expiry().day;
            summaries.push_back(entry);
        }
    }
    PublishUnderlyingResults(*this, summaries);
}

// The caller holds m_lock shared and has checked that option data exists. The loop stops at the
// first group without a first option.
void CBaseUnderlyingRecord::RefreshExpiryGroups(const DllDateTime& tape) {
    for (const auto& group : m_pOptionData->m_groups) {
        CBaseOptionRecord* first = group->m_pFirstOption;
        if (!first)
            break;
        group->UpdateAtmOption(tape);
        if (first->m_pUnderlyingRecord)
            CalcMontage(tape);
    }
}

// Skipped while the last applied trade or quote carried the feed flag. The caller holds m_lock
// shared.
void CBaseUnderlyingRecord::CalcMontage(const DllDateTime& tape) {
    if (m_bFeedFlag)
        return;
    std::printf("Montage is calculated for %s\n", m_symbol.c_str());
    const double calcPrice = m_pOptionData->m_calcPrice;
    for (const auto& group : m_pOptionData->m_groups) {
        if (!group->m_pFirstOption)
            break;
        // Nothing a calculation of the pass writes moves the at-the-money pair or the carry derived
        // from it, so one search per group serves all of its options.
        const SGroupCarry carry = group->UpdateAtmOption(tape);
        // Groups for which CompareTimestamps(expiration stamp, tape) is false are skipped.
        if (!CompareTimestamps(group->ExpirationStamp(), tape))
            continue;
        const SGroupSettlement& settlement = group->m_settlement;
        // Only the main list is walked. Every pair hangs on a main-list option, so checking each
        // one's pair reaches every option of the group.
        for (CBaseOptionRecord* o = group->m_pFirstOption; o; o = o->m_pNext) {
            o->TakeGroupCarry(carry.carry, carry.parityValue, calcPrice);
            // The group's adjusted expiry is used when valid. Otherwise the option's expiry at
            // 16:00 is checked.
            const bool datesValid = settlement.m_bAdjustedExpiryValid ? IsValidDateTime(settlement.m_adjustedExpiry)
                                                                       : IsValidDate(TimestampAt(o->Expiry(), 16, 0));
            if (!datesValid)
                continue;
            if (o->IsDirty())
                o->CalculateIVGreeks(tape, carry);
            if (o->m_pPair && o->m_pPair->IsDirty())
                o->m_pPair->CalculateIVGreeks(tape, carry);
        }
    }
}
