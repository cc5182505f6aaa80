#include "platform/ui/QtText.h"

#include <QtGui/QTextDocument>

#include "platform/base/OrvelText.h"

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

QString LiteralText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // "pre": the widget wraps the text nowhere it does not break itself.
    const QString escaped = text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped + QStringLiteral("</p>");
}

QString ToWindowTitle(const std::wstring& text)
{
    return ToQString(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

}  // namespace orvel::ui
