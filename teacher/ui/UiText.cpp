/*
 * Prepares text and fonts for the dialogs: resource strings as Qt strings, numbered inserts, and
 * fonts sized for a DPI.
 */
#include "teacher/ui/UiText.h"

#include <algorithm>

#include "platform/ui/Dpi.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"

namespace orvel::teacher {

QString LoadText(unsigned id)
{
    return ui::ToQString(ui::LoadResString(id));
}

// One pass from left to right: "%1 of %2 (100%%)" with 3 and 12 gives "3 of 12 (100%)". A number
// without an insert vanishes, "%10" is insert 1 followed by a zero, and any other percent sign
// stays. Inserted text is not scanned again, so a name containing "%2" is kept as it is.
std::wstring FormatInserts(const std::wstring& format, std::initializer_list<std::wstring> inserts)
{
    std::wstring out;
    out.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size()) {
            const wchar_t next = format[i + 1];
            if (next == L'%') {
                out += L'%';
                ++i;
                continue;
            }
            if (next >= L'1' && next <= L'9') {
                const std::size_t index = std::size_t(next - L'1');
                if (index < inserts.size())
                    out += *(inserts.begin() + index);
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

QFont MakeDialogFont(const QFont& base, const std::wstring& face, int pixels96, float dpi)
{
    // The weight is part of the face's name; the family alone goes to the font system.
    static const std::wstring kFamily = L"Segoe UI";
    QFont font = base;
    font.setFamily(ui::ToQString(kFamily));
    font.setWeight(QFont::Normal);
    // "Segoe UI Semibold" becomes the family Segoe UI at DemiBold weight; a face outside this
    // family is used by its full name at normal weight.
    if (face == kFamily + L" Semibold")
        font.setWeight(QFont::DemiBold);
    else if (face != kFamily && face != kFamily + L" Regular")
        font.setFamily(ui::ToQString(face));
    // Qt requires a pixel size above zero, hence the floor of 1; 12 pixels become 18 at 144 DPI.
    font.setPixelSize(std::max(1, ui::Scale(pixels96, dpi)));
    return font;
}

}  // namespace orvel::teacher
