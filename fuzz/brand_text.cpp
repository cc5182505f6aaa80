// The attribute text of a branding module as it comes from the file: read
// like the resource bytes, parsed, then every name and the palette asked for.
#include <cstdint>
#include <string>

#include "uikit/mfcext/CBrandedAttributes.h"
#include "uikit/mfcext/CResourceFind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CBrandedAttributes attributes;
    attributes.LoadFromText(CResourceFind::AsciiText(data, size));
    orvel::ui::Color color;
    std::int32_t value = 0;
    for (const wchar_t* name : {L"ButtonBackNormal", L"palette00", L"palette08", L"PaletteColorsCount"}) {
        attributes.GetColor(name, color);
        attributes.GetInteger(name, value);
    }
    const auto count = attributes.GetPaletteCount();
    if (count > 0)
        color = attributes.GetPalette()[std::size_t(count % CBrandedAttributes::kPaletteSize)];
    return 0;
}
