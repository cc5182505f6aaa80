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
// kInvalidColor gives an invalid QColor.
inline QColor ToQColor(Color color)
{
    return color.IsValid() ? QColor(color.Red(), color.Green(), color.Blue()) : QColor();
}

}  // namespace orvel::ui
