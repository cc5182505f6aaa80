// The attribute text of a branding module: named colours, named integers and
// a palette of nine colours with a count.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

class ORVEL_EXPORT CBrandedAttributes {
public:
    static constexpr int kPaletteSize = 9;

    CBrandedAttributes();
    virtual ~CBrandedAttributes();

    // Reads the resource of the module at `modulePath` (an absolute path).
    // False when the module or the text is missing or empty; the values held
    // so far then stay.
    bool Load(const std::wstring& modulePath, const std::wstring& resourceName, const std::wstring& resourceType);
    // Parses an attribute text; false (values kept) when it is empty.
    bool LoadFromText(const std::wstring& text);

    // Names are compared without regard to case.
    bool GetColor(const std::wstring& name, orvel::ui::Color& color) const;
    bool GetInteger(const std::wstring& name, std::int32_t& value) const;
    const std::array<orvel::ui::Color, kPaletteSize>& GetPalette() const { return m_palette; }
    std::int32_t GetPaletteCount() const { return m_nPaletteCount; }

private:
    std::map<std::wstring, orvel::ui::Color> m_mapColors;
    std::map<std::wstring, std::int32_t> m_mapIntegers;
    std::array<orvel::ui::Color, kPaletteSize> m_palette;
    std::int32_t m_nPaletteCount = kPaletteSize;
};
