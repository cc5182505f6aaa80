/*
 * Turns the text of a key's values file into lines and values, and values back into lines.
 * ParseKeyFile cuts the text at line feeds and hands each piece to ParseLine, which walks it once
 * with a LineReader: name, '=', type word, then the data that ReadData expects for that type. A
 * second pass over the lines drops names that occur more than once. In the other direction
 * FormatValueLine checks a value and writes it through QuoteText and Escape, in a form the reader
 * takes back. Problems travel as text in the lines; nothing here opens a file or logs.
 */
#include "platform/registry/OrvelKeyFile.h"

#include <unordered_map>

#include "platform/base/OrvelText.h"

namespace platform::registry {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsUtf8(std::string_view text)
{
    std::wstring ignored;
    return orvel::text::Utf8ToWide(std::string(text), ignored);
}

// Gives -1 for a character that is no digit. Number compares the result with its base, so 'a'
// gives 10 and ends a decimal number.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one line's fields left to right; the first failure stays in `problem`.
class LineReader {
public:
    explicit LineReader(std::string_view line) : m_line(line) {}

    bool Failed() const { return !m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }
    bool AtEnd() const { return m_pos >= m_line.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_line[m_pos]; }

    // Keeps the first reason, so a later failure cannot hide where reading went wrong. The
    // constant false lets ParseLine chain the steps with &&.
    bool Fail(std::string problem)
    {
        if (m_problem.empty())
            m_problem = std::move(problem);
        return false;
    }

    void SkipSpaces()
    {
        while (!AtEnd() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t'))
            ++m_pos;
    }

    bool Expect(char c, const char* what)
    {
        SkipSpaces();
        if (Peek() != c)
            return Fail(std::string("expected ") + what);
        ++m_pos;
        return true;
    }

    // A type word up to ':' (letters and '_'), in lower case.
    bool TypeWord(std::string& word)
    {
        SkipSpaces();
        // If the line ends before a ':' the loop stops there and Expect reports the missing colon.
        // A space before the colon is refused, one after it is not.
        while (!AtEnd() && m_line[m_pos] != ':') {
            char c = m_line[m_pos];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (!((c >= 'a' && c <= 'z') || c == '_'))
                return Fail("expected a type and ':'");
            word.push_back(c);
            ++m_pos;
        }
        return Expect(':', "':' after the type");
    }

    // Stops at the first character that is no digit of the base and leaves it for End to refuse:
    // 12ab reads as 12, then the line fails on ab. out is written only on success.
    bool Number(std::uint64_t max, std::uint64_t& out)
    {
        SkipSpaces();
        unsigned base = 10;
        if (m_line.substr(m_pos, 2) == "0x" || m_line.substr(m_pos, 2) == "0X") {
            base = 16;
            m_pos += 2;
        }
        std::uint64_t value = 0;
        std::size_t digits = 0;
        for (; !AtEnd(); ++m_pos, ++digits) {
            const int d = HexDigit(m_line[m_pos]);
            if (d < 0 || static_cast<unsigned>(d) >= base)
                break;
            // Tested before multiplying, so value cannot wrap. With max 4294967295 and value
            // 429496729, a next digit 5 passes, as (max - 5) / 10 is 429496729; a 6 gives
            // 429496728 and is refused.
            if (value > (max - static_cast<unsigned>(d)) / base)
                return Fail("number out of range");
            value = value * base + static_cast<unsigned>(d);
        }
        // Catches a bare 0x too, as the prefix does not count as digits.
        if (digits == 0)
            return Fail("expected a number");
        out = value;
        return true;
    }

    // A quoted text with its escapes, checked to be UTF-8 without NUL.
    bool Quoted(std::string& out)
    {
        SkipSpaces();
        if (Peek() != '"')
            return Fail("expected a quoted text");
        ++m_pos;
        out.clear();
        while (true) {
            if (AtEnd())
                return Fail("text without its closing quote");
            const char c = m_line[m_pos++];
            if (c == '"')
                break;
            if (c == '\\') {
                if (!Escape(out))
                    return false;
                continue;
            }
            // A raw tab may stand in a text. Other control characters have to come as escapes,
            // which were handled just above.
            if (IsControl(static_cast<unsigned char>(c)) && c != '\t')
                return Fail("control character in a text");
            out.push_back(c);
        }
        // Checked on the finished text, since one character can take several bytes and escapes add
        // their own.
        if (!IsUtf8(out))
            return Fail("text is not UTF-8");
        return true;
    }

    // Takes exactly two digits. Of abc it reads ab; Comma then finds no ',' and End refuses the c.
    bool HexByte(std::uint8_t& out)
    {
        SkipSpaces();
        if (m_pos + 2 > m_line.size())
            return Fail("expected a byte of two hexadecimal digits");
        const int hi = HexDigit(m_line[m_pos]);
        const int lo = HexDigit(m_line[m_pos + 1]);
        if (hi < 0 || lo < 0)
            return Fail("expected a byte of two hexadecimal digits");
        m_pos += 2;
        out = static_cast<std::uint8_t>(hi * 16 + lo);
        return true;
    }

    // True when a ',' follows (and is taken).
    bool Comma()
    {
        SkipSpaces();
        if (Peek() != ',')
            return false;
        ++m_pos;
        return true;
    }

    bool End()
    {
        SkipSpaces();
        return AtEnd() || Fail("unexpected text after the value");
    }

private:
    // Decodes what follows a backslash that Quoted has already taken. An unknown letter fails the
    // line instead of standing for itself.
    bool Escape(std::string& out)
    {
        if (AtEnd())
            return Fail("text without its closing quote");
        const char c = m_line[m_pos++];
        switch (c) {
        case '\\': out.push_back('\\'); return true;
        case '"': out.push_back('"'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        default: return Fail("unknown escape in a text");
        }
        if (m_pos + 4 > m_line.size())
            return Fail("\\u needs four hexadecimal digits");
        // Gathers the digits from the left: 00E9 gives 0, 0, 14 and then 14 * 16 + 9 = 233. Four
        // digits reach FFFF; characters above that stand in the file as UTF-8.
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = HexDigit(m_line[m_pos++]);
            if (d < 0)
                return Fail("\\u needs four hexadecimal digits");
            code = code * 16 + static_cast<unsigned>(d);
        }
        std::string utf8;
        if (code == 0 || !orvel::text::WideToUtf8(std::wstring(1, static_cast<wchar_t>(code)), utf8))
            return Fail("\\u names no character a text may hold");
        out += utf8;
        return true;
    }

    std::string_view m_line;
    std::size_t m_pos = 0;
    std::string m_problem;
};

// Fills only the field of value that belongs to the type. A failure can leave it half filled, and
// ParseLine then puts an empty Value in its place.
bool ReadData(LineReader& in, const std::string& type, Value& value)
{
    if (type == "dword") {
        value.type = ValueType::Dword;
        return in.Number(0xFFFFFFFFull, value.number);
    }
    if (type == "qword") {
        value.type = ValueType::Qword;
        return in.Number(~0ull, value.number);
    }
    if (type == "sz" || type == "expand_sz") {
        value.type = type == "sz" ? ValueType::Sz : ValueType::ExpandSz;
        return in.Quoted(value.text);
    }
    if (type == "multi_sz") {
        value.type = ValueType::MultiSz;
        in.SkipSpaces();
        // Nothing after the colon is an empty list, which is how FormatValueLine writes one. After
        // a comma another text must follow, so a list ending in ',' fails.
        if (in.AtEnd())
            return true;
        do {
            std::string text;
            if (!in.Quoted(text))
                return false;
            value.texts.push_back(std::move(text));
        } while (in.Comma());
        return true;
    }
    if (type == "binary") {
        value.type = ValueType::Binary;
        in.SkipSpaces();
        if (in.AtEnd())
            return true;
        do {
            std::uint8_t byte = 0;
            if (!in.HexByte(byte))
                return false;
            value.bytes.push_back(byte);
        } while (in.Comma());
        return true;
    }
    return in.Fail("unknown type \"" + type + "\"");
}

void ParseLine(KeyFileLine& line)
{
    std::string_view text = line.text;
    // Only the view being parsed loses the CR. line.text keeps it, so a rewrite leaves the CRLF of
    // untouched lines as it was.
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    LineReader in(text);
    in.SkipSpaces();
    if (in.AtEnd()) {
        line.kind = KeyFileLine::Kind::Blank;
        return;
    }
    if (in.Peek() == '#' || in.Peek() == ';') {
        line.kind = KeyFileLine::Kind::Comment;
        return;
    }
    std::string reason;
    std::string type;
    // The steps run in order and stop at the first failure. The name is checked after its escapes
    // are decoded, so a control character written as an escape is refused too.
    const bool ok = in.Quoted(line.name) &&
                    (IsValidName(line.name, &reason) || in.Fail("value name refused: " + reason)) &&
                    in.Expect('=', "'=' after the name") && in.TypeWord(type) &&
                    ReadData(in, type, line.value) && in.End();
    if (ok) {
        line.kind = KeyFileLine::Kind::Value;
        return;
    }
    line.kind = KeyFileLine::Kind::Broken;
    line.problem = in.Problem();
    // Without a name the broken line matches no value in a rewrite, which copies it as found.
    line.name.clear();
    line.value = Value{};
}

void Escape(std::string_view text, std::string& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (IsControl(static_cast<unsigned char>(c))) {
                out += "\\u00";
                out.push_back(kHex[(c >> 4) & 0xF]);
                out.push_back(kHex[c & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
}

bool IsStorableText(std::string_view text)
{
    return text.find('\0') == std::string_view::npos && IsUtf8(text);
}

}  // namespace

KeyFile ParseKeyFile(std::string_view text)
{
    KeyFile file;
    // The mark goes before the first line is cut, so it is in no line's text and a rewrite does
    // not bring it back.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        KeyFileLine line;
        line.number = ++number;
        line.text = text.substr(0, end);
        ParseLine(line);
        if (end == std::string_view::npos) {
            text = {};
            // A value line without its end of line may be a longer value cut
            // short ("dword:600" of "dword:60000"): never trust it.
            if (line.kind == KeyFileLine::Kind::Value || line.kind == KeyFileLine::Kind::Broken) {
                // A last line that is blank or a comment is left alone, since a lost tail there
                // changes no value.
                file.cutShort = true;
                line.kind = KeyFileLine::Kind::Broken;
                line.problem = "the file ends within this line";
                line.name.clear();
                line.value = Value{};
            }
        } else {
            text.remove_prefix(end + 1);
        }
        file.lines.push_back(std::move(line));
    }

    // A name given twice has no one value to trust.
    std::unordered_map<std::string_view, std::size_t> first;
    std::vector<std::size_t> repeated;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const auto& line = file.lines[i];
        if (line.kind != KeyFileLine::Kind::Value)
            continue;
        // The keys are views of names inside file.lines. They hold because the vector no longer
        // grows and no name changes while the map is in use.
        auto [it, inserted] = first.emplace(line.name, i);
        if (!inserted) {
            repeated.push_back(it->second);
            repeated.push_back(i);
        }
    }
    for (std::size_t i : repeated) {
        auto& line = file.lines[i];
        // With three lines of one name the first is listed twice; its second visit finds it Broken
        // already.
        if (line.kind != KeyFileLine::Kind::Value)
            continue;
        line.problem = "value \"" + line.name + "\" is given on more than one line";
        line.kind = KeyFileLine::Kind::Broken;
    }
    // The name stays, so that a rewrite of the value replaces every one of them.
    for (std::size_t i : repeated)
        file.lines[i].value = Value{};
    return file;
}

std::string QuoteText(std::string_view text)
{
    std::string out = "\"";
    Escape(text, out);
    out.push_back('"');
    return out;
}

// On false, line may hold part of the text, so use it only on true. Numbers are written in
// decimal, also when they were read as hexadecimal.
bool FormatValueLine(std::string_view name, const Value& value, std::string& line)
{
    if (!IsValidName(name))
        return false;
    line = QuoteText(name);
    line.push_back('=');
    switch (value.type) {
    case ValueType::Dword:
        // number is 64 bits wide for both number types, so a Dword needs its own range check, the
        // same one ReadData makes.
        if (value.number > 0xFFFFFFFFull)
            return false;
        line += "dword:" + std::to_string(value.number);
        break;
    case ValueType::Qword:
        line += "qword:" + std::to_string(value.number);
        break;
    case ValueType::Sz:
    case ValueType::ExpandSz:
        if (!IsStorableText(value.text))
            return false;
        line += value.type == ValueType::Sz ? "sz:" : "expand_sz:";
        line += QuoteText(value.text);
        break;
    case ValueType::MultiSz:
        line += "multi_sz:";
        // No texts leave multi_sz: alone, while one empty text adds a pair of quotes, so the two
        // read back differently.
        for (std::size_t i = 0; i < value.texts.size(); ++i) {
            if (!IsStorableText(value.texts[i]))
                return false;
            if (i > 0)
                line.push_back(',');
            line += QuoteText(value.texts[i]);
        }
        break;
    case ValueType::Binary: {
        static const char kHex[] = "0123456789abcdef";
        line += "binary:";
        for (std::size_t i = 0; i < value.bytes.size(); ++i) {
            if (i > 0)
                line.push_back(',');
            line.push_back(kHex[value.bytes[i] >> 4]);
            line.push_back(kHex[value.bytes[i] & 0xF]);
        }
        break;
    }
    }
    line.push_back('\n');
    return true;
}

}  // namespace platform::registry
