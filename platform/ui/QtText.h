// The one place where the system's text and colours meet Qt's.
#pragma once

#include <string>

#include <QtCore/QString>
#include <QtGui/QColor>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

namespace orvel::ui {

// Lone surrogates travel unchanged in both directions.
ORVEL_EXPORT QString ToQString(const std::wstring& text);
ORVEL_EXPORT std::wstring FromQString(const QString& text);
// `text` for a widget that reads text looking like markup as markup (a
// tooltip, a label in its automatic format): such text comes back as markup
// that shows it as written, on the lines it has and no others; any other text
// comes back unchanged, so it is shown exactly as before.
ORVEL_EXPORT QString LiteralText(const QString& text);
// A window title that shows `text` as written: Qt takes "[*]" in a title for
// the place of its modified mark and drops it, so each one is doubled.
ORVEL_EXPORT QString ToWindowTitle(const std::wstring& text);
// kInvalidColor gives an invalid QColor.
inline QColor ToQColor(Color color)
{
    return color.IsValid() ? QColor(color.Red(), color.Green(), color.Blue()) : QColor();
}

}  // namespace orvel::ui
