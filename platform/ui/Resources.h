// Resources by id. A resource module is a Qt binary resource file holding
// entries "<TYPE>/<name>" (a name or a decimal id); strings are the entries
// "STRING/<id>" in UTF-8, icons the PNG entries "ICON/<id>". The program's
// own resources are compiled in under the root "/orvel/exe".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

class ResourceModule;
using ModuleHandle = const ResourceModule*;

// Error codes of a failed resource look-up, as the callers test them.
constexpr int kErrorResourceTypeNotFound = 1813;
constexpr int kErrorResourceNameNotFound = 1814;

// Loads the module at an absolute path; null for a relative path, a missing
// file or one that is no resource file. Modules are never searched for.
ORVEL_EXPORT ModuleHandle LoadResourceModule(const std::string& absolutePath);
ORVEL_EXPORT void FreeResourceModule(ModuleHandle module);
// The program's compiled-in resources; never null.
ORVEL_EXPORT ModuleHandle ExecutableModule();

// The module that strings are loaded from (the language module once loaded);
// null means the program's own.
ORVEL_EXPORT ModuleHandle GetResourceHandle();
ORVEL_EXPORT void SetResourceHandle(ModuleHandle module);

// The path of a module's file; for null, the running program's path.
ORVEL_EXPORT std::string ModuleFileName(ModuleHandle module);
// Tests point the program's path into a temporary folder; empty restores it.
ORVEL_EXPORT void SetExecutablePathForTests(const std::string& path);

// The bytes of an entry; 0 on success, else one of the error codes above.
// Null module: the program's own.
ORVEL_EXPORT int FindResource(ModuleHandle module, const std::wstring& type, const std::wstring& name,
                              std::vector<std::uint8_t>& bytes);
// A string of exactly that module; false when it has none of that id.
ORVEL_EXPORT bool LoadModuleString(ModuleHandle module, unsigned id, std::wstring& text);
// A string of the current resource module, else of the program's own; empty when neither has it.
ORVEL_EXPORT std::wstring LoadResString(unsigned id);

}  // namespace orvel::ui
