// Names and other texts that peers choose go into log lines escaped: printable
// text stays as it is, nothing a peer sends can start a line of its own, and
// the escaped form reads back to exactly the bytes that came.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/log/OrvelLogText.h"

using orvel::log::Escaped;

namespace {

// The reverse of Escaped, as someone reading the log would apply it.
std::string Unescaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char kind = text.at(++i);
        switch (kind) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x':
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        case 'u': {
            const auto code = unsigned(std::stoi(text.substr(i + 1, 4), nullptr, 16));
            if (code < 0x800) {
                out += char(0xC0 | (code >> 6));
            } else {
                out += char(0xE0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3F));
            }
            out += char(0x80 | (code & 0x3F));
            i += 4;
            break;
        }
        default: ADD_FAILURE() << "unknown escape \\" << kind; return out;
        }
    }
    return out;
}

// No byte that ends or hides a line: no C0 control, no DEL, no C1 control
// or line separator in UTF-8, no byte that is not UTF-8.
bool FitsOneLine(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false;  // U+0080 to U+009F
        if (byte == 0xE2 && text.compare(i, 3, "\xE2\x80\xA8") == 0)
            return false;
        if (byte == 0xE2 && text.compare(i, 3, "\xE2\x80\xA9") == 0)
            return false;
    }
    return true;
}

}  // namespace

TEST(LogText, PrintableTextStaysAsItIsAndEveryLineBreakerIsEscaped)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"PC-07", "PC-07"},
        {"Zo\xC3\xAB \xE6\x9D\x8E \xF0\x9F\x98\x80 'quoted' [x] %s {}",
         "Zo\xC3\xAB \xE6\x9D\x8E \xF0\x9F\x98\x80 'quoted' [x] %s {}"},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"a\tb", "a\\tb"},
        {"bell\x07", "bell\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1B[31mred", "\\x1b[31mred"},
        {"del\x7F", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"\\n", "\\\\n"},  // not to be confused with a line break
        {"next\xC2\x85line", "next\\u0085line"},
        {"\xE2\x80\xA8sep\xE2\x80\xA9", "\\u2028sep\\u2029"},
        {"Jos\xE9", "Jos\\xe9"},                  // Latin-1, no UTF-8
        {"\xC0\x8A", "\\xc0\\x8a"},               // an overlong line feed
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},      // an encoded surrogate
        {"cut\xE6\x9D", "cut\\xe6\\x9d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(Escaped(c.in), c.out);
    }
}

TEST(LogText, AnyBytesComeOutOnOneLineAndReadBackExactly)
{
    std::mt19937 random(45);
    // Mostly the bytes that matter: controls, backslashes, UTF-8 pieces.
    static const char kBytes[] = "\n\r\t\x07\x00\x1F\x7F\\ax'\xC2\x85\xE2\x80\xA8\xA9\xC3\xAB\xE9\xF0\x9F\x98";
    const std::string alphabet(kBytes, sizeof kBytes - 1);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i)
            text += round % 2 ? char(random() % 256) : alphabet[random() % alphabet.size()];
        const std::string escaped = Escaped(text);
        ASSERT_TRUE(FitsOneLine(escaped)) << escaped;
        ASSERT_EQ(Unescaped(escaped), text) << escaped;
    }
}
