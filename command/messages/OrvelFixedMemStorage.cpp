/*
 * Turns off every way the base storage could obtain, enlarge or release memory; a null buffer gets
 * capacity 0.
 */
#include "command/messages/OrvelFixedMemStorage.h"

namespace {
constexpr std::uint32_t kFixedGrowStep = 128;
}

COrvelFixedMemStorage::COrvelFixedMemStorage(void* buffer, std::uint32_t length)
    : COrvelMemStorage(static_cast<std::uint8_t*>(buffer), 0, buffer ? length : 0, kFixedGrowStep)
{
}

// Detaches before the base destructor runs, since by then the Free override here is no longer
// reached.
COrvelFixedMemStorage::~COrvelFixedMemStorage()
{
    DetachBuffer();
}

std::uint8_t* COrvelFixedMemStorage::Allocate(std::uint32_t)
{
    return nullptr;
}

std::uint8_t* COrvelFixedMemStorage::Reallocate(std::uint8_t*, std::uint32_t)
{
    return nullptr;
}

void COrvelFixedMemStorage::Free(std::uint8_t*)
{
}

bool COrvelFixedMemStorage::Grow(std::uint32_t)
{
    return false;
}
