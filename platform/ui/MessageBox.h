// The message-box service. Tests script the answers; no box is shown then.
#pragma once

#include <functional>
#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

namespace orvel::ui {

// Flags as the callers pass them: a button set ORed with an icon.
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbOkCancel = 0x1;
constexpr unsigned kMbYesNo = 0x4;
constexpr unsigned kMbIconError = 0x10;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconWarning = 0x30;
constexpr unsigned kMbIconInformation = 0x40;
// The second button (No, Cancel) is the default one.
constexpr unsigned kMbDefButton2 = 0x100;

struct MessageBoxRequest {
    WindowId owner = 0;
    std::wstring text;
    std::wstring caption;
    unsigned flags = 0;
};

// Shows the box modally and returns the button pressed (kIdOk, kIdCancel, ...).
ORVEL_EXPORT int ShowMessageBox(const MessageBoxRequest& request);
// The text is the string `stringId` of the resources.
ORVEL_EXPORT int ShowMessageBox(unsigned stringId, unsigned flags);

// While set, every box is answered by `script` instead of being shown.
using MessageBoxScript = std::function<int(const MessageBoxRequest&)>;
ORVEL_EXPORT void SetMessageBoxScript(MessageBoxScript script);

}  // namespace orvel::ui
