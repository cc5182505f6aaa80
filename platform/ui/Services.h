// Services of the desktop: links, per-user folders, the single-instance check.
#pragma once

#include <functional>
#include <string>

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

// Opens an http or https address in the user's browser. Any other scheme,
// and anything that is no valid address with a host, is refused (false).
ORVEL_EXPORT bool OpenUrl(const std::wstring& address);
// Replaces the browser (tests); empty restores it.
ORVEL_EXPORT void SetUrlOpenerForTests(std::function<bool(const std::string& url)> opener);

// $XDG_DATA_HOME, else ~/.local/share; empty when neither is known.
ORVEL_EXPORT std::string LocalDataFolder();
// $XDG_RUNTIME_DIR, else a folder of the user's own below the temporary
// folder; empty when none can be made safely.
ORVEL_EXPORT std::string RuntimeFolder();

enum class PrevInstance {
    None,            // this is the first instance; it now holds the name
    Raised,          // another instance runs and raised its window
    WindowNotFound,  // another instance runs but has no window of that class
};

// Single instance per user under `name`: the first caller holds a lock file in
// the runtime folder for the life of the process and answers later callers,
// who ask it to restore and raise its top-level window of `windowClass`.
// A later caller waits at most `timeoutMs` for the answer.
ORVEL_EXPORT PrevInstance CheckPrevInstance(const std::string& name, const std::string& windowClass,
                                            int timeoutMs);

}  // namespace orvel::ui
