// A memory storage over a buffer that the caller owns and keeps alive: writes
// succeed only within the given capacity, reads run over the whole buffer
// (size 0, capacity = length), and the buffer is never freed.
#pragma once

#include <cstdint>

#include "command/messages/OrvelMemStorage.h"

class COrvelFixedMemStorage : public COrvelMemStorage {
public:
    COrvelFixedMemStorage(void* buffer, std::uint32_t length);
    ~COrvelFixedMemStorage() override;

    std::uint8_t* Allocate(std::uint32_t count) override;
    std::uint8_t* Reallocate(std::uint8_t* block, std::uint32_t count) override;
    void Free(std::uint8_t* block) override;
    bool Grow(std::uint32_t count) override;
};
