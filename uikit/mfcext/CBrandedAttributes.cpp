/*
 * Reads named colours and integers, and a palette, from INI-like text. Load fetches the text from
 * a resource module and gives it to LoadFromText, which cuts it into lines, fills one map from
 * each section and then lays the palette entries it finds over the present ones. The palette comes
 * last because its count and colours are looked up in those maps. Names are lower-cased both when
 * stored and when looked up, so their case does not matter.
 */
#include "uikit/mfcext/CBrandedAttributes.h"

#include <cwchar>
#include <cwctype>
#include <limits>
#include <vector>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"
#include "uikit/mfcext/CResourceFind.h"

using orvel::ui::Color;

namespace {

using orvel::ui::ColorFromRef;
// The palette from construction on; a loaded text replaces just the entries it names.
constexpr std::array<Color, CBrandedAttributes::kPaletteSize> kDefaultPalette = {
    ColorFromRef(0xA94D74), ColorFromRef(0xC24675), ColorFromRef(0xB16300),
    ColorFromRef(0xBCA300), ColorFromRef(0xC3B700), ColorFromRef(0x878303),
    ColorFromRef(0x748501), ColorFromRef(0x94B200), ColorFromRef(0x058249)};

std::wstring Lower(std::wstring text)
{
    for (auto& c : text)
        c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

std::wstring Trim(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t\r\n\v\f");
    if (first == std::wstring::npos)
        return {};
    // Cannot fail: a character that is not blank was found above.
    const auto last = text.find_last_not_of(L" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// Leading blanks, an optional sign, then digits up to the first other
// character; no digits give 0. Values beyond 32 bits stop at the limits.
std::int32_t ReadInteger(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // The value stops at 2147483648, one past the largest positive result, so the negative
        // limit can still be reached and further digits cannot overflow 64 bits: "-9999999999"
        // gives -2147483648 and "9999999999" gives 2147483647.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            value = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    return std::int32_t(value);
}

// Kept lines: trimmed, no empty ones, no comments, headers lower-cased.
std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Either character ends a line, so "\r\n" yields an extra empty piece, which is dropped
        // below.
        auto end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos)
            end = text.size();
        auto line = Trim(text.substr(start, end - start));
        // A semicolon counts only at the start of a line; later ones stay in the value.
        // ReadSection reads the first character of each line, so no empty line may be kept.
        if (!line.empty() && line[0] != L';')
            lines.push_back(line[0] == L'[' ? Lower(line) : line);
        start = end + 1;
    }
    return lines;
}

// Calls `entry(key, value)` for each entry of the first header `section`;
// the first entry of a key counts.
template <class OnEntry>
void ReadSection(const std::vector<std::wstring>& lines, const std::wstring& section, OnEntry entry)
{
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != section)
        ++i;
    // Steps past the header and stops at the next one. When the section was not found, the index
    // is already at the end and nothing is read.
    for (++i; i < lines.size() && lines[i][0] != L'['; ++i) {
        const auto equals = lines[i].find(L'=');
        if (equals == std::wstring::npos)
            continue;
        // Repeated keys are passed on too; the callers' emplace keeps the first. The value keeps
        // its leading blanks, which ReadInteger and SplitValues skip.
        entry(Lower(Trim(lines[i].substr(0, equals))), lines[i].substr(equals + 1));
    }
}

std::vector<std::wstring> SplitValues(const std::wstring& value)
{
    std::vector<std::wstring> pieces;
    std::size_t start = 0;
    while (start < value.size()) {
        auto end = value.find_first_of(L" \t,", start);
        if (end == std::wstring::npos)
            end = value.size();
        // Runs of separators give no empty pieces: "10, 20,30" makes three, "10,,30" only two.
        if (end > start)
            pieces.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

CBrandedAttributes::CBrandedAttributes() : m_palette(kDefaultPalette) {}

CBrandedAttributes::~CBrandedAttributes() = default;

bool CBrandedAttributes::Load(const std::wstring& modulePath, const std::wstring& resourceName,
                              const std::wstring& resourceType)
{
    try {
        std::string path;
        if (!orvel::text::WideToUtf8(modulePath, path))
            return false;
        std::wstring text;
        {
            auto module = orvel::ui::LoadResourceModule(path);
            if (!module)
                return false;
            // The text is copied out and the temporary reader is gone by the end of this
            // statement, before the module is freed.
            text = CResourceFind(resourceName, resourceType, module).GetAsciiBuffer();
            orvel::ui::FreeResourceModule(module);
        }
        return LoadFromText(text);
    }
    ORVEL_CATCH_ALL(false)
}

bool CBrandedAttributes::LoadFromText(const std::wstring& text)
{
    // Refused before anything is cleared, so values from an earlier load stay.
    if (text.empty())
        return false;
    const auto lines = SplitLines(text);

    m_mapColors.clear();
    ReadSection(lines, L"[colors]", [this](const std::wstring& key, const std::wstring& value) {
        const auto pieces = SplitValues(value);
        // A colour without exactly three numbers is skipped, as if it were not in the text.
        if (pieces.size() != 3)
            return;
        const auto color = orvel::ui::Rgb(std::uint8_t(ReadInteger(pieces[0])), std::uint8_t(ReadInteger(pieces[1])),
                                          std::uint8_t(ReadInteger(pieces[2])));
        m_mapColors.emplace(key, color);
    });
    m_mapIntegers.clear();
    ReadSection(lines, L"[integers]", [this](const std::wstring& key, const std::wstring& value) {
        m_mapIntegers.emplace(key, ReadInteger(value));
    });

    std::int32_t count = kPaletteSize;
    // A missing entry leaves the count at kPaletteSize, and -1 asks for the same.
    if (GetInteger(L"PaletteColorsCount", count) && count == -1)
        count = kPaletteSize;
    m_nPaletteCount = count;
    // The count is kept as read, so the second test is what holds the index inside m_palette. A
    // count of 3 looks up palette00 to palette02.
    for (int i = 0; i < count && i < kPaletteSize; ++i) {
        wchar_t name[16];
        std::swprintf(name, 16, L"palette%02d", i);
        // A name without a colour leaves its palette entry as it was.
        GetColor(name, m_palette[std::size_t(i)]);
    }
    return true;
}

bool CBrandedAttributes::GetColor(const std::wstring& name, Color& color) const
{
    auto it = m_mapColors.find(Lower(name));
    // On a miss the caller's variable is untouched, so it can hold a default beforehand; the
    // palette loop relies on this.
    if (it == m_mapColors.end())
        return false;
    color = it->second;
    return true;
}

bool CBrandedAttributes::GetInteger(const std::wstring& name, std::int32_t& value) const
{
    auto it = m_mapIntegers.find(Lower(name));
    if (it == m_mapIntegers.end())
        return false;
    value = it->second;
    return true;
}
