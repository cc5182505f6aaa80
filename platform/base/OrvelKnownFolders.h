// Per-user folders of this machine, as the system's known folders map onto
// the XDG base directories.
#pragma once

#include <string>

namespace orvel::platform {

// The per-user data folder ("local application data"): $XDG_DATA_HOME when it
// is an absolute path, else $HOME/.local/share. Empty when neither can be
// found; never the working folder.
std::string GetLocalDataFolder();

// The per-user state folder, for logs and other data a user's programs keep
// between runs: $XDG_STATE_HOME when it is an absolute path, else
// $HOME/.local/state. Empty when neither can be found.
std::string GetStateFolder();

}  // namespace orvel::platform
