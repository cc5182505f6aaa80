// The client-information token list of an older student program, read out of
// a buffer of exactly the input's size.
#include <cstdint>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "common/image/OrvelMemoryBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    COrvelMemoryBuffer buffer;
    if (size > 0)
        buffer.Append(data, static_cast<std::uint32_t>(size));
    COrvelLegacyDeserializeToken record;
    record.DeserializeToken(buffer);
    return 0;
}
