// The one place where the font families the system asks for meet the
// desktop's fonts. The system names "Segoe UI" everywhere; on this desktop
// that is the installed UI font, the first of Noto Sans, Cantarell and
// DejaVu Sans. Other families are passed through. Fonts are always sized in
// pixels, from the window's DPI.
#pragma once

#include <string>

#include <QtGui/QFont>

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

// The family actually drawn for a family the system names. GUI thread.
ORVEL_EXPORT QString DesktopFamily(const QString& family);

// A font of that family, `pixels` high (character height), weight 1..999.
ORVEL_EXPORT QFont MakeFont(const std::wstring& family, int pixels, int weight = 400, bool italic = false);

// A size the system gives in points, as pixels at `dpi` (13 pt is 17 px at 96 dpi, 26 at 144).
ORVEL_EXPORT int PointsToPixels(float points, float dpi);

}  // namespace orvel::ui
