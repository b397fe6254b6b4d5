// What the library holds for the current client, counted where the service has it create records:
// the underlyings that quotes, option trees and delivery formulas name, and the options that trees
// register. The library keeps them until it releases its records (a disconnect or RESET_DATA), so
// within one session they are capped: a request that would take a total past its cap registers
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

namespace Bridge {

// What one request may make the library create. The counts err on the high side, never the low:
// every symbol and every root (with the underlying it is mapped to) counts as an underlying of its
// own, and every option id the library does not know as an option.
struct NewRecords {
    std::vector<std::string> symbols;  // underlying symbols, as the library receives them
    std::vector<std::string> roots;    // an option root with the underlying it is mapped to
    std::size_t options = 0;
};

// A request the room refused: which total it would take past its cap.
struct RecordRefusal {
    const char* what;  // "underlyings", "options"
    std::size_t added;
    std::size_t held;
    std::size_t cap;
};

// "<added> new <what> with <held> held, at most <cap>"
std::ostream& operator<<(std::ostream& out, const RecordRefusal& refusal);

class LibraryRecordRoom {
public:
    struct Caps {
        std::size_t underlyings;
        std::size_t options;
    };
    static const Caps kCaps;

    explicit LibraryRecordRoom(const Caps& caps = kCaps);

    // Counts the request's records as held when they all fit; otherwise counts nothing and says
    // which total they would pass. Symbols and roots already held take no more room.
    std::optional<RecordRefusal> admit(const NewRecords& records);

    // The library has released its records.
    void clear();

    std::size_t underlyings() const;
    std::size_t options() const;

private:
    const Caps m_caps;
    mutable std::mutex m_mutex;
    std::unordered_set<std::string> m_symbols;
    std::unordered_set<std::string> m_roots;
    std::size_t m_options = 0;
};

// The one room of the process's library.
LibraryRecordRoom& libraryRecordRoom();

}  // namespace Bridge
