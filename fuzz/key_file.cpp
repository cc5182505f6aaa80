// A key's values file as an administrator or a damaged disk may leave it.
// Every value read must write back to a line that reads as the same value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/OrvelKeyFile.h"

namespace reg = platform::registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const reg::KeyFile file = reg::ParseKeyFile(text);
    for (const auto& line : file.lines) {
        if (line.kind != reg::KeyFileLine::Kind::Value)
            continue;
        std::string again;
        if (!reg::FormatValueLine(line.name, line.value, again))
            std::abort();
        const reg::KeyFile reread = reg::ParseKeyFile(again);
        if (reread.lines.size() != 1 || reread.lines[0].kind != reg::KeyFileLine::Kind::Value ||
            reread.lines[0].name != line.name || !(reread.lines[0].value == line.value))
            std::abort();
    }
    return 0;
}
