/*
 * Keeps the session's sets of underlying symbols and roots, plus an option count, behind one
 * mutex. admit checks both caps and then commits all of a request or none of it; clear empties
 * everything when the library releases its records.
 */
#include "calcdll_api/LibraryRecordRoom.h"

#include "packets/RequestLimits.h"

namespace Bridge {

namespace {

// Counts distinct names not yet held, so a name repeated within the request counts once.
std::size_t unheld(const std::vector<std::string>& names, const std::unordered_set<std::string>& held) {
    std::unordered_set<std::string> added;
    for (const auto& name : names)
        if (held.count(name) == 0)
            added.insert(name);
    return added.size();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const RecordRefusal& refusal) {
    return out << refusal.added << " new " << refusal.what << " with " << refusal.held << " held, at most "
               << refusal.cap;
}

const LibraryRecordRoom::Caps LibraryRecordRoom::kCaps{Packets::Incoming::MAX_LIBRARY_UNDERLYINGS,
                                                       Packets::Incoming::MAX_LIBRARY_OPTIONS};

LibraryRecordRoom::LibraryRecordRoom(const Caps& caps) : m_caps(caps) {}

std::optional<RecordRefusal> LibraryRecordRoom::admit(const NewRecords& records) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t held = m_symbols.size() + m_roots.size();
    const std::size_t added = unheld(records.symbols, m_symbols) + unheld(records.roots, m_roots);
    // Written as a subtraction so that held + added cannot wrap: with cap 100, held 95 and added
    // 6, 95 > 94 refuses the request.
    if (added > m_caps.underlyings || held > m_caps.underlyings - added)
        return RecordRefusal{"underlyings", added, held, m_caps.underlyings};
    if (records.options > m_caps.options || m_options > m_caps.options - records.options)
        return RecordRefusal{"options", records.options, m_options, m_caps.options};
    m_symbols.insert(records.symbols.begin(), records.symbols.end());
    m_roots.insert(records.roots.begin(), records.roots.end());
    m_options += records.options;
    return std::nullopt;
}

void LibraryRecordRoom::clear() {
    std::unordered_set<std::string> symbols, roots;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapping into locals frees the old sets after the lock is released, because the lock,
    // declared last, is destroyed first.
    symbols.swap(m_symbols);
    roots.swap(m_roots);
    m_options = 0;
}

std::size_t LibraryRecordRoom::underlyings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_symbols.size() + m_roots.size();
}

std::size_t LibraryRecordRoom::options() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options;
}

LibraryRecordRoom& libraryRecordRoom() {
    // A function-local static, built once on first use.
    static LibraryRecordRoom room;
    return room;
}

}  // namespace Bridge
