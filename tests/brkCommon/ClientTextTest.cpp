/*
 * Checks how client-supplied bytes are rendered for logs through ClientTextView's stream operator.
 * Printable ASCII and well-formed printable UTF-8 pass unchanged, a line feed becomes \n and a
 * backslash is doubled. Every other byte becomes a \xNN escape, including each byte of malformed
 * UTF-8 and of characters that hide or reorder text. Texts longer than kShownBytes are cut at a
 * character boundary, with their full length added after the cut. readBack inverts the rendering
 * to show nothing sent is lost, and ClientText is checked as an owning wrapper that prints the
 * same way.
 */
#include "Logging/ClientText.h"

#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using Logging::ClientText;
using Logging::ClientTextView;

// Renders the bytes as a log statement would, by streaming a view of them into a string.
std::string shown(std::string_view bytes) {
    std::ostringstream text;
    text << ClientTextView(bytes);
    return text.str();
}

// Builds the expected escape for each byte. The cast to unsigned char keeps bytes from 0x80 up at
// two hex digits, and the buffer of 5 holds the backslash, x, two digits and the terminating NUL;
// 0x1b gives \x1b.
std::string hexOf(std::string_view bytes) {
    std::string escaped;
    for (const char c : bytes) {
        char byte[5];
        std::snprintf(byte, sizeof byte, "\\x%02x", static_cast<unsigned char>(c));
        escaped += byte;
    }
    return escaped;
}

// What a shown text reads back to: every escape is one byte.
std::string readBack(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
        } else if (text[i + 1] == 'n') {
            bytes += '\n';
            ++i;
        } else if (text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else {
            // A \xNN escape spans four characters. The digits start at i + 2, and i moves by 3
            // here plus 1 in the loop, so \x0d gives byte 13 and reading resumes after the d.
            bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        }
    }
    return bytes;
}

TEST(ClientText, ControlBytesAreWrittenOutAndNothingElseChanges) {
    EXPECT_EQ(shown(""), "");
    EXPECT_EQ(shown("IBM /opt/tesk/x.cfg ~:=+%"), "IBM /opt/tesk/x.cfg ~:=+%");
    EXPECT_EQ(shown("a\nCLIENT-CHOSEN LINE key=value"), "a\\nCLIENT-CHOSEN LINE key=value");
    // Only the line feed has a short form. Carriage return and tab get hex escapes, and after the
    // escaped 0x1b the printable [31m stays as it is.
    EXPECT_EQ(shown("\r\t\x1b[31m"), "\\x0d\\x09\\x1b[31m");
    // The explicit length 3 keeps the NUL inside the string; a plain literal would stop at it.
    EXPECT_EQ(shown(std::string("a\0b", 3)), "a\\x00b");
    // At the edges, 0x1f and 0x7f are escaped while 0x20 and 0x7e are kept.
    EXPECT_EQ(shown("\x1f\x20\x7e\x7f"), "\\x1f ~\\x7f");
    // Well-formed UTF-8 of printable characters stays readable.
    EXPECT_EQ(shown("Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x98\x80 \xd7\x90"), "Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x98\x80 \xd7\x90");
}

TEST(ClientText, BackslashIsDoubledSoEveryEscapeIsUnambiguous) {
    EXPECT_EQ(shown("C:\\Program Files\\x.exe"), "C:\\\\Program Files\\\\x.exe");
    // The two characters '\' 'n' read differently from a line break.
    EXPECT_NE(shown("a\\nb"), shown("a\nb"));
    EXPECT_EQ(shown("a\\nb"), "a\\\\nb");
    // Without doubling, a sent backslash followed by x41 would read the same as the single byte
    // 0x41.
    EXPECT_EQ(shown("\\x41"), "\\\\x41");
}

TEST(ClientText, EverySingleByteBelowSpaceDeleteOrAboveAsciiIsEscaped) {
    // All 256 single bytes are tried, and each must fall into exactly one of the four cases below.
    for (int byte = 0; byte < 0x100; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const std::string escaped = shown(one);
        if (byte == '\n')
            EXPECT_EQ(escaped, "\\n");
        else if (byte == '\\')
            EXPECT_EQ(escaped, "\\\\");
        else if (byte < 0x20 || byte >= 0x7f)  // alone, a byte from 0x80 up is not UTF-8
            EXPECT_EQ(escaped, hexOf(one)) << "byte " << byte;
        else
            EXPECT_EQ(escaped, one) << "byte " << byte;
    }
}

TEST(ClientText, CharactersThatEndHideOrReorderALineAreEscaped) {
    const char* const disguising[] = {
        "\xc2\x80", "\xc2\x85", "\xc2\x9b", "\xc2\x9f",              // C1 controls: PAD, NEL, CSI, APC
        "\xe2\x80\xa8", "\xe2\x80\xa9",                              // line and paragraph separators
        "\xe2\x80\xaa", "\xe2\x80\xab", "\xe2\x80\xac", "\xe2\x80\xad", "\xe2\x80\xae",  // embeddings, overrides
        "\xe2\x81\xa6", "\xe2\x81\xa7", "\xe2\x81\xa8", "\xe2\x81\xa9",  // isolates
        "\xe2\x80\x8e", "\xe2\x80\x8f", "\xd8\x9c",                  // marks
        "\xc2\xad", "\xe2\x80\x8b", "\xe2\x80\x8c", "\xe2\x80\x8d",      // soft hyphen, zero widths
        "\xe2\x81\xa0", "\xe2\x81\xa4", "\xe2\x81\xaa", "\xe2\x81\xaf",  // joiner, invisible operators
        "\xef\xbb\xbf", "\xef\xbf\xb9", "\xef\xbf\xbb",               // no-break space of width 0, annotations
        "\xf3\xa0\x80\x81", "\xf3\xa0\x80\xa0", "\xf3\xa0\x81\xbf",   // tags
    };
    // Placing each character between a and b also shows the escape ends with the character and
    // leaves its neighbours alone.
    for (const char* character : disguising)
        EXPECT_EQ(shown(std::string("a") + character + "b"), "a" + hexOf(character) + "b") << hexOf(character);
    // Their neighbours are ordinary characters.
    for (const char* character : {"\xc2\xa0", "\xc2\xac", "\xc2\xae", "\xe2\x80\xa7", "\xe2\x80\xaf",
                                  "\xe2\x81\xa5", "\xe2\x81\x9f", "\xe2\x81\xb0", "\xe2\x80\x8a",
                                  "\xe2\x80\x90", "\xd8\x9b", "\xd8\x9d", "\xef\xbb\xbe", "\xef\xbf\xb8",
                                  "\xef\xbf\xbc", "\xf3\xa0\x80\x80", "\xf3\xa0\x82\x80"})
        EXPECT_EQ(shown(character), character) << hexOf(character);
}

TEST(ClientText, EachByteOfMalformedUtf8IsEscaped) {
    const char* const malformed[] = {
        "\x80",              // a continuation alone
        "\xc0\xaf",          // overlong '/'
        "\xc1\xbf",          // overlong
        "\xe0\x80\xaf",      // overlong '/'
        "\xed\xa0\x80",      // a surrogate
        "\xf0\x80\x80\xaf",  // overlong
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xf5\x80\x80\x80",  // no such lead byte
        "\xff\xfe",
        "\xe2\x80",          // cut short
    };
    for (const char* bytes : malformed)
        EXPECT_EQ(shown(std::string("a") + bytes + "b"), "a" + hexOf(bytes) + "b") << hexOf(bytes);
    // A bad lead byte does not swallow the well-formed character after it.
    EXPECT_EQ(shown("\xe2\xc3\xbc"), "\\xe2\xc3\xbc");
}

TEST(ClientText, EveryShownTextReadsBackToTheBytesSent) {
    std::string all;
    for (int byte = 0; byte < 0x100; ++byte)
        all += static_cast<char>(byte);
    all += "\xe2\x80\xae\xc2\x85\\n\xf0\x9f\x98\x80";
    // Parts of 200 bytes stay under kShownBytes, so no cut suffix enters the shown text. The
    // appended tail, with its literal backslash-n pair, lands in the second part.
    for (std::size_t start = 0; start < all.size(); start += 200) {
        const std::string part = all.substr(start, 200);
        EXPECT_EQ(readBack(shown(part)), part);
    }
}

TEST(ClientText, ALongTextIsCutAfterItsFirstBytesAndItsLengthSaid) {
    const std::string exact(ClientTextView::kShownBytes, 'a');
    EXPECT_EQ(shown(exact), exact);
    const std::string longer(70000, 'b');
    // The suffix gives the whole input length, not the number of bytes left out.
    EXPECT_EQ(shown(longer), std::string(ClientTextView::kShownBytes, 'b') + "...(70000 bytes)");
    // Escaped bytes count as the bytes they stand for; a character is never split.
    EXPECT_EQ(shown(std::string(300, '\n')), [] {
        std::string expected;
        // Each of the first kShownBytes line feeds shows as two characters, so the cut counts
        // input bytes, not shown characters.
        for (std::size_t i = 0; i < ClientTextView::kShownBytes; ++i)
            expected += "\\n";
        return expected + "...(300 bytes)";
    }());
    const std::string euros = std::string(ClientTextView::kShownBytes - 1, 'c') + "\xe2\x82\xac";
    // The three-byte character would end past kShownBytes, so it is dropped whole. The length said
    // is (kShownBytes - 1) + 3, which is 258 when kShownBytes is 256.
    EXPECT_EQ(shown(euros), std::string(ClientTextView::kShownBytes - 1, 'c') + "...(258 bytes)");
}

TEST(ClientText, TheOwnedTextPrintsAsItsViewAndKeepsTheBytesSent) {
    const ClientText text(std::string("IBM\n\xe2\x80\xae", 7));
    std::ostringstream printed;
    printed << text;
    // The seven bytes print as IBM, \n and three hex escapes, the same as a view of the raw bytes
    // would.
    EXPECT_EQ(printed.str(), "IBM\\n\\xe2\\x80\\xae");
    EXPECT_EQ(text.raw(), std::string("IBM\n\xe2\x80\xae", 7));
    EXPECT_EQ(text.size(), 7u);
    // ClientText supports < and ==, with A ordered before B and equal texts comparing equal.
    EXPECT_LT(ClientText("A"), ClientText("B"));
    EXPECT_EQ(ClientText("A"), ClientText("A"));
}

}  // namespace
