// A tree storage that owns its tree and reads and writes it as XML.
#pragma once

#include "command/messages/IStringSerialization.h"
#include "command/messages/OrvelTreeStorage.h"

class COrvelXmlStorage : public COrvelTreeStorage, public IStringSerialization {
public:
    COrvelXmlStorage();

    // A text that does not parse leaves the tree as it was.
    bool LoadFromString(const std::string& text) override;
    bool LoadFromFile(const std::string& path) override;
    // Without indentation, declared as "utf-8".
    bool SaveToString(std::string& text) override;
    bool SaveToFile(const std::string& path) override;
};
