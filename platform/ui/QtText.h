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
inline QColor ToQColor(Color color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

}  // namespace orvel::ui
