// Text a client sent. It is carried as this type from the request reader on, so that a log line
// can only take it escaped and cut: printing it to a stream is the one way to show it, and the bytes
// as sent (for the library, a file or a program to start) are reached through raw() only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace Logging {

// Client text held elsewhere (a library record, a stored setting, an exception's text), shown the
// same way as ClientText.
class ClientTextView {
public:
    // At most this many bytes of a text are shown; a longer one is followed by "...(<length> bytes)".
    static constexpr std::size_t kShownBytes = 256;

    explicit ClientTextView(std::string_view bytes) noexcept : m_bytes(bytes) {}

    // Writes the text so that it can neither break nor disguise a log line: a line feed as "\n", a
    // backslash as "\\", and as "\xNN" (two lower-case hex digits) every byte of a C0 or C1 control,
    // DEL, U+2028, U+2029, a bidirectional control (U+061C, U+200E, U+200F, U+202A-U+202E,
    // U+2066-U+2069) and every byte that is not part of well-formed UTF-8. Each escape reads back to
    // exactly one byte. Other UTF-8 stays as it is.
    friend std::ostream& operator<<(std::ostream& os, ClientTextView text);

private:
    std::string_view m_bytes;
};

class ClientText {
public:
    ClientText() = default;
    // Any text may be taken as client text (it is only ever shown more carefully); only raw() gives it back.
    ClientText(std::string bytes) noexcept : m_bytes(std::move(bytes)) {}
    ClientText(const char* bytes) : m_bytes(bytes) {}

    // The bytes as the client sent them: never for a log line.
    const std::string& raw() const noexcept { return m_bytes; }
    std::string& raw() noexcept { return m_bytes; }

    bool empty() const noexcept { return m_bytes.empty(); }
    std::size_t size() const noexcept { return m_bytes.size(); }

    friend bool operator==(const ClientText& a, const ClientText& b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const ClientText& a, const ClientText& b) { return a.m_bytes != b.m_bytes; }
    friend bool operator<(const ClientText& a, const ClientText& b) { return a.m_bytes < b.m_bytes; }

    friend std::ostream& operator<<(std::ostream& os, const ClientText& text) {
        return os << ClientTextView(text.m_bytes);
    }

private:
    std::string m_bytes;
};

}  // namespace Logging
