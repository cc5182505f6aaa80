// Splits the full path of a loaded module into its folder and file name:
// every starter finds the program it starts beside its own module.
#pragma once

#include <string>

namespace orvel {

// `module` is an address inside the module (null: the program itself).
// The folder has no trailing separator. A path without a separator gives
// the whole path as the file name and leaves `folder` as passed.
bool GetModuleFileInfo(const void* module, std::wstring& folder, std::wstring& fileName);

}  // namespace orvel
