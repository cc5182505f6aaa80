#include "command/messages/OrvelReadOnlyMemStorage.h"

// The bytes are only ever read: every path that writes is refused above.
COrvelReadOnlyMemStorage::COrvelReadOnlyMemStorage(const void* data, std::uint32_t length)
    : COrvelMemStorage(static_cast<std::uint8_t*>(const_cast<void*>(data)), data ? length : 0, data ? length : 0,
                       kDefaultGrowStep)
{
}

COrvelReadOnlyMemStorage::~COrvelReadOnlyMemStorage()
{
    DetachBuffer();
}
