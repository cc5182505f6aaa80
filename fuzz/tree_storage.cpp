// Classroom files as they come from disk: the first byte picks JSON (even) or
// XML (odd), the rest is the text. A loaded tree is walked, read and saved.
#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/OrvelJsonStorage.h"
#include "command/messages/OrvelXmlStorage.h"

namespace {

void Walk(COrvelTreeStorage& node)
{
    std::string text;
    std::wstring wide;
    bool flag = false;
    std::uint8_t small = 0;
    std::uint64_t large = 0;
    double real = 0;
    node.GetString("", text);
    node.GetWString("", wide);
    node.GetBool("", flag);
    node.GetUInt8("", small);
    node.GetUInt64("", large);
    node.GetDouble("", real);
    node.HasKey("id");
    for (const auto& child : node.GetChildren(""))
        Walk(*child);
}

template <typename Storage>
void Run(const std::string& text)
{
    auto storage = std::make_shared<Storage>();
    if (!storage->LoadFromString(text))
        return;
    Walk(*storage);
    std::string saved;
    if (storage->SaveToString(saved))
        std::make_shared<Storage>()->LoadFromString(saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        Run<COrvelJsonStorage>(text);
    else
        Run<COrvelXmlStorage>(text);
    return 0;
}
