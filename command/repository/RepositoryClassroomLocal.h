// A classroom kept in a file of its own, with its persistent users.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "command/repository/IOrvelSerializable.h"
#include "command/repository/OrvelEntityClassroomImpl.h"
#include "platform/log/LineLimiter.h"

// A new class code: 8 characters drawn uniformly from A-Z and the digits.
std::string GenerateClassroomCode();

class CRepositoryClassroomLocal : public COrvelEntityClassroomImpl, public IOrvelSerializable {
public:
    // A fresh id and a fresh class code; the code is never saved.
    CRepositoryClassroomLocal();

    bool IsTransient() const override;

    // True when id, name, domain and description were read; the optional
    // keys and the users are taken whatever the result.
    bool Load(std::shared_ptr<IOrvelStorage> storage) override;
    bool Save(std::shared_ptr<IOrvelStorage> storage) override;
    void Dump(std::string& text) override;

    // The users below "classroom.users": each child node a persistent user.
    virtual bool LoadUsers(std::shared_ptr<IOrvelStorage> storage);
    // The persistent users, in ascending order of id.
    virtual bool SaveUsers(std::shared_ptr<IOrvelStorage> storage);

private:
    std::mutex m_serializationMutex;
    // The lines of its and its users' fields that cannot be stored, as
    // students' changes save it again and again: per computer.
    orvel::log::LineLimiter m_storeLines;
};
