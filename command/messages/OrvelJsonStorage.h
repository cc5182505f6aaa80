// A tree storage that owns its tree and reads and writes it as JSON. Values,
// numbers and bools included, are written as JSON strings.
#pragma once

#include "command/messages/IStringSerialization.h"
#include "command/messages/OrvelTreeStorage.h"

class COrvelJsonStorage : public COrvelTreeStorage, public IStringSerialization {
public:
    COrvelJsonStorage();

    // A text that does not parse leaves the tree as it was.
    bool LoadFromString(const std::string& text) override;
    bool LoadFromFile(const std::string& path) override;
    // Indented. Fails when a node holds both a value and children.
    bool SaveToString(std::string& text) override;
    bool SaveToFile(const std::string& path) override;
};
