// Client text meant to break or disguise a log line, how a log line shows it, and a check of a log
// file's bytes for anything a client could have forged.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// Bytes that would end, hide or reorder a log line written raw: C0 controls and a forged line, C1
// controls (NEL, CSI), the line and paragraph separators, bidirectional controls (RLO, LRI, RLM, ALM),
// malformed UTF-8 (a lone 0xff, an overlong '/', a surrogate). No NUL: paths refuse it.
inline const std::string kHostile = std::string("h\x01\x1b[31m\r\nFORGED key=value\t") + "\xc2\x85" + "\xc2\x9b" +
                                    "\xe2\x80\xa8" + "\xe2\x80\xa9" + "\xe2\x80\xae" + "\xe2\x81\xa6" + "\xe2\x80\x8f" +
                                    "\xd8\x9c" + "\xff" + "\xc0\xaf" + "\xed\xa0\x80" + "z";
// How a log line shows it.
inline const std::string kShown =
    "h\\x01\\x1b[31m\\x0d\\nFORGED key=value\\x09\\xc2\\x85\\xc2\\x9b\\xe2\\x80\\xa8\\xe2\\x80\\xa9\\xe2\\x80\\xae"
    "\\xe2\\x81\\xa6\\xe2\\x80\\x8f\\xd8\\x9c\\xff\\xc0\\xaf\\xed\\xa0\\x80z";
// The underlying symbol of a quote request holds at most 16 bytes.
inline const std::string kShortHostile = std::string("\x01\n") + "\xc2\x85" + "\xe2\x80\xae" + "\xff";
inline const std::string kShortShown = "\\x01\\n\\xc2\\x85\\xe2\\x80\\xae\\xff";

// The offset of the first byte of a log file that shows something other than the service's own text:
// a control byte other than the line feed and tab its multi-line records hold, DEL, a byte of malformed
// UTF-8, a C1 control, a line or paragraph separator or a bidirectional control; npos when none.
inline std::size_t firstDisguise(const std::string& bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != '\n' && lead != '\t') || lead == 0x7f)
                return i;
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (length == 0 || lead > 0xf4 || i + length > bytes.size())
            return i;
        std::uint32_t c = lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((at(i + k) & 0xc0) != 0x80)
                return i;
            c = c << 6 | (at(i + k) & 0x3f);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        const bool invisible = c == 0xad || (c >= 0x200b && c <= 0x200d) || (c >= 0x2060 && c <= 0x2064) ||
                               (c >= 0x206a && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) ||
                               c == 0xe0001 || (c >= 0xe0020 && c <= 0xe007f);
        if (c < least[length] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff || (c >= 0x80 && c <= 0x9f) ||
            c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
            invisible)
            return i;
        i += length;
    }
    return std::string::npos;
}

}  // namespace testsupport
