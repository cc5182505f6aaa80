// A classroom and its users. The order of the operations is fixed (see
// IOrvelEntity).
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "command/repository/IOrvelEntity.h"
#include "command/repository/IOrvelEntityUser.h"
#include "platform/base/OrvelExport.h"

// Filter of IOrvelEntityClassroom::GetUsers; any other value lists every user.
enum UserFilter : int {
    eUserFilterAll = 0,
    eUserFilterConnected = 1,
    eUserFilterNotConnected = 2,
    eUserFilterSelected = 3,
    eUserFilterNotSelected = 4,
    eUserFilterPersistent = 5,
    eUserFilterNotPersistent = 6,
};

class ORVEL_EXPORT IOrvelEntityClassroom : public IOrvelEntity {
public:
    virtual bool IsTransient() const = 0;
    virtual std::wstring GetName() const = 0;
    virtual void SetName(const std::wstring& name) = 0;
    virtual std::wstring GetDomain() const = 0;
    virtual void SetDomain(const std::wstring& domain) = 0;
    virtual std::wstring GetDescription() const = 0;
    virtual void SetDescription(const std::wstring& description) = 0;
    virtual std::wstring GetPassword() const = 0;
    virtual void SetPassword(const std::wstring& password) = 0;
    virtual bool IsGlobal() const = 0;
    virtual void SetGlobal(bool global) = 0;
    virtual bool IsOpenEnrollment() const = 0;
    virtual void SetOpenEnrollment(bool openEnrollment) = 0;
    virtual std::string GetClassroomCode() const = 0;
    virtual void SetClassroomCode(const std::string& code) = 0;
    virtual bool IsConnected() const = 0;
    virtual void SetConnected(bool connected) = 0;

    // Refuses an empty user and an id already present.
    virtual bool AddUser(const std::shared_ptr<IOrvelEntityUser>& user) = 0;
    // What leaving means: the user is reset (not selected, not connected, no
    // session-layer id) and taken out unless it is persistent and not
    // dismissed.
    virtual bool RemoveUser(const std::string& id) = 0;
    virtual bool RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user) = 0;
    virtual bool RemoveAllUsers() = 0;
    virtual bool RemoveNonPersistentUsers() = 0;
    // `user` is left alone on failure.
    virtual bool GetUser(const std::string& id, std::shared_ptr<IOrvelEntityUser>& user) = 0;
    // Appends, in ascending order of id, the users passing `filter` (UserFilter).
    virtual bool GetUsers(int filter, std::list<std::shared_ptr<IOrvelEntityUser>>& users) = 0;
    // Appends, in ascending order of id, the users whose computers have the
    // machine id `machineId`; the empty id gives the users without one. The
    // users are kept by their machine id as well: a look-up walks only those
    // it finds.
    virtual bool GetUsersByMachineId(const std::string& machineId,
                                     std::list<std::shared_ptr<IOrvelEntityUser>>& users) = 0;
    // How many users the classroom holds, without walking them.
    virtual std::size_t GetUserCount() const = 0;
};
