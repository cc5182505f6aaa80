// Random text drawn from an alphabet: the classroom code's first character and
// the random code of a new classroom. Built on the stack for one use; each
// generator is seeded once from the system's random device.
#pragma once

#include <cstddef>
#include <random>
#include <string>

class CRandomStringGenerator {
public:
    CRandomStringGenerator();

    // `length` characters, each drawn uniformly and independently from
    // `alphabet`; the empty string when the alphabet is empty.
    std::string Generate(std::size_t length, const std::string& alphabet);

private:
    std::random_device m_randomDevice;
    std::mt19937 m_engine;
};
