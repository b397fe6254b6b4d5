#include "Logging/ClientText.h"

namespace Logging {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `text` (Unicode's table of well-formed
// byte sequences: no overlong form, no surrogate, nothing above U+10FFFF), or 0 when there is none.
std::size_t sequenceLength(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!continuation(at(i)))
            return 0;
    }
    return length;
}

std::uint32_t codePoint(std::string_view sequence) {
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(sequence[i])); };
    switch (sequence.size()) {
    case 1:
        return at(0);
    case 2:
        return (at(0) & 0x1f) << 6 | (at(1) & 0x3f);
    case 3:
        return (at(0) & 0x0f) << 12 | (at(1) & 0x3f) << 6 | (at(2) & 0x3f);
    default:
        return (at(0) & 0x07) << 18 | (at(1) & 0x3f) << 12 | (at(2) & 0x3f) << 6 | (at(3) & 0x3f);
    }
}

// Characters that end, hide or reorder what a log viewer shows: controls, separators, bidirectional
// controls, and the format characters a viewer draws as nothing ("I" U+200B "BM" reads "IBM").
bool disguises(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x00ad || c == 0x061c || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) ||
           c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) || c == 0xe0001 || (c >= 0xe0020 && c <= 0xe007f);
}

void writeEscaped(std::ostream& os, std::string_view bytes) {
    static const char hexDigits[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const char escape[] = {'\\', 'x', hexDigits[byte >> 4], hexDigits[byte & 0x0f]};
        os.write(escape, sizeof escape);
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, ClientTextView text) {
    const std::string_view bytes = text.m_bytes;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = sequenceLength(bytes.substr(i));
        // A character is shown whole or not at all.
        if (i + (length == 0 ? 1 : length) > ClientTextView::kShownBytes)
            break;
        const std::string_view sequence = bytes.substr(i, length == 0 ? 1 : length);
        if (length == 0)
            writeEscaped(os, sequence);
        else if (sequence == "\\")
            os << "\\\\";
        else if (sequence == "\n")
            os << "\\n";
        else if (disguises(codePoint(sequence)))
            writeEscaped(os, sequence);
        else
            os.write(sequence.data(), static_cast<std::streamsize>(sequence.size()));
        i += sequence.size();
    }
    if (i < bytes.size())
        os << "...(" << bytes.size() << " bytes)";
    return os;
}

}  // namespace Logging
