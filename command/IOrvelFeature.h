// A classroom feature: a command that the teacher starts for a set of
// students. The application calls the operations by their position, so
// their order is fixed.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "command/repository/IOrvelEntityUser.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelFeature {
public:
    virtual ~IOrvelFeature() = default;

    // A FeatureId.
    virtual int GetFeatureId() const = 0;
    // Only connected users are taken; while the feature runs they receive
    // its command at once.
    virtual bool AddUser(const std::shared_ptr<IOrvelEntityUser>& user) = 0;
    virtual bool AddUsers(const std::list<std::shared_ptr<IOrvelEntityUser>>& users) = 0;
    // The last user leaving stops the feature without a stop command: there
    // is nobody left to send it to.
    virtual bool RemoveUser(const std::string& id) = 0;
    virtual bool RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user) = 0;
    virtual bool ClearUsers() = 0;
    // `user` is left alone when the id is not held.
    virtual bool GetUser(const std::string& id, std::shared_ptr<IOrvelEntityUser>& user) = 0;
    // Appends in ascending order of id; false when `users` is then empty.
    virtual bool GetUsers(std::list<std::shared_ptr<IOrvelEntityUser>>& users) = 0;
    virtual bool Run() = 0;
    virtual bool Stop() = 0;
    // A FeatureState.
    virtual int GetState() const = 0;
};
