// Texts and fonts of the teacher's dialogs.
#pragma once

#include <initializer_list>
#include <string>

#include <QtCore/QString>
#include <QtGui/QFont>

namespace orvel::teacher {

// The string `id` of the language module (else the program's own), as a QString.
QString LoadText(unsigned id);
// `format` with %1 ... %9 replaced by the inserts in order; "%%" is one '%'.
std::wstring FormatInserts(const std::wstring& format, std::initializer_list<std::wstring> inserts);

// A dialog font from `base` with the face given as the dialogs name it
// ("Segoe UI", "Segoe UI Semibold", "Segoe UI Regular") and a character
// height of `pixels96` pixels at 96 DPI, scaled to `dpi`.
QFont MakeDialogFont(const QFont& base, const std::wstring& face, int pixels96, float dpi);

}  // namespace orvel::teacher
