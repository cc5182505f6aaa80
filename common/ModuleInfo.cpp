/*
 * Asks the platform for a module's path, enlarging the buffer until the path fits, then converts
 * it from UTF-8 and splits it at the last slash. Both outputs are written only after the
 * conversion succeeded, so the failures logged here leave them as passed.
 */
#include "common/ModuleInfo.h"

#include <cerrno>
#include <vector>

#include "platform/base/OrvelText.h"
#include "platform/base/OrvelModule.h"
#include "platform/log/OrvelLogger.h"

namespace orvel {

namespace {

constexpr std::size_t kFirstSize = 260;
constexpr std::size_t kLargestSize = 32767;

}  // namespace

bool GetModuleFileInfo(const void* module, std::wstring& folder, std::wstring& fileName)
{
    try {
        std::size_t size = kFirstSize;
        std::string path;
        while (true) {
            std::vector<char> buffer(size);
            int error = 0;
            const std::size_t length = platform::ModuleFileName(module, buffer.data(), size, error);
            if (length == 0) {
                log::Write(log::Error, "orvel::GetModuleFileInfo - GetModuleFileName failed with error code " +
                                           std::to_string(error));
                return false;
            }
            // Only a length below the buffer size proves that the path is complete; an equal
            // length may mean it was cut, so the loop tries again.
            if (length < size) {
                path.assign(buffer.data(), length);
                break;
            }
            // ERANGE, or no error at all, means the buffer was too small; another code would not
            // be cured by a larger one.
            if (error != 0 && error != ERANGE) {
                log::Write(log::Error, "orvel::GetModuleFileInfo - failed with error code " + std::to_string(error));
                return false;
            }
            size *= 2;
            // Doubling from 260 gives 520, 1040 and so on up to 16640; the next step, 33280, is
            // over the limit, so 16640 is the largest buffer tried.
            if (size > kLargestSize) {
                log::Write(log::Error, "orvel::GetModuleFileInfo - reached buffer limit");
                return false;
            }
        }
        std::wstring wide;
        if (!text::Utf8ToWide(path, wide)) {
            log::Write(log::Error, "orvel::GetModuleFileInfo - module path is not UTF-8");
            return false;
        }
        // "/opt/app/lib.so" gives "/opt/app" and "lib.so"; "/lib.so" gives an empty folder.
        const std::size_t slash = wide.rfind(L'/');
        if (slash == std::wstring::npos) {
            fileName = wide;
            return true;
        }
        folder = wide.substr(0, slash);
        fileName = wide.substr(slash + 1);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

}  // namespace orvel
