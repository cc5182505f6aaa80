// The file of a loaded module, in place of GetModuleFileName.
#pragma once

#include <cstddef>

namespace platform {

// The module is named by an address inside it; null names the program.
// Copies the module's full path into `buffer` and returns its length. When
// the path does not fit, copies what fits (with a terminating zero), sets
// `error` to ERANGE and returns `size`. 0 with an errno value on failure.
std::size_t ModuleFileName(const void* module, char* buffer, std::size_t size, int& error);

}  // namespace platform
