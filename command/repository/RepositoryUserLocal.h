// A student kept in a classroom file: the user and information parts plus
// its load and save under a serialization mutex of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "command/repository/IOrvelSerializable.h"
#include "command/repository/OrvelEntityInfoImpl.h"
#include "command/repository/OrvelEntityUserImpl.h"
#include "platform/log/LineLimiter.h"

class CRepositoryUserLocal : public COrvelEntityUserImpl, public COrvelEntityInfoImpl, public IOrvelSerializable {
public:
    // Keys are relative to the user's own node.
    bool Load(std::shared_ptr<IOrvelStorage> storage) override;
    // Writes below "<prefix>.user_<id>"; refuses an id that could not be
    // read back as the same key.
    bool Save(std::shared_ptr<IOrvelStorage> storage) override;
    // The same, writing the lines of fields that cannot be stored through
    // `lines` (its classroom's, shared by the classroom's users).
    bool Save(std::shared_ptr<IOrvelStorage> storage, orvel::log::LineLimiter& lines);
    void Dump(std::string& text) override;

    void SetStoragePrefix(const std::string& prefix);

private:
    std::mutex m_serializationMutex;
    std::string m_strStoragePrefix;
    // The lines of its fields that cannot be stored, when saved on its own.
    orvel::log::LineLimiter m_storeLines;
};
