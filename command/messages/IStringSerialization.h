// Reading and writing a whole keyed storage as text: a string or a file.
#pragma once

#include <string>

class IStringSerialization {
public:
    virtual ~IStringSerialization() = default;

    virtual bool LoadFromString(const std::string& text) = 0;
    // `path` is UTF-8.
    virtual bool LoadFromFile(const std::string& path) = 0;
    virtual bool SaveToString(std::string& text) = 0;
    virtual bool SaveToFile(const std::string& path) = 0;
};
