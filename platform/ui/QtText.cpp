#include "platform/ui/QtText.h"

#include "common/OrvelText.h"

namespace orvel::ui {

QString ToQString(const std::wstring& text)
{
    const auto units = text::ToUtf16(text);
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

std::wstring FromQString(const QString& text)
{
    return text::FromUtf16(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

}  // namespace orvel::ui
