#include "command/messages/RandomStringGenerator.h"

CRandomStringGenerator::CRandomStringGenerator()
    : m_engine(m_randomDevice())
{
}

std::string CRandomStringGenerator::Generate(std::size_t length, const std::string& alphabet)
{
    if (alphabet.empty())
        return std::string();
    // The distribution rejects out-of-range draws instead of folding them
    // with a modulo, so no character is favoured.
    std::uniform_int_distribution<std::size_t> index(0, alphabet.size() - 1);
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(alphabet[index(m_engine)]);
    return text;
}
