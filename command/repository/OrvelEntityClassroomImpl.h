// The classroom part shared by the persisted and the in-memory classroom: its
// fields and user map under one mutex. The concrete class says whether it is
// transient.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "command/repository/IOrvelEntityClassroom.h"

class CRepositoryMachineIdIndex;

class COrvelEntityClassroomImpl : public IOrvelEntityClassroom {
public:
    // A new GUID as id; an empty class code.
    COrvelEntityClassroomImpl();
    // The users' records no longer tell the classroom of their changes.
    ~COrvelEntityClassroomImpl() override;

    std::string GetId() const override;
    void SetId(const std::string& id) override;
    // A classroom is never selected; SetSelected only logs.
    bool IsSelected() const override;
    void SetSelected(bool selected) override;

    std::wstring GetName() const override;
    void SetName(const std::wstring& name) override;
    std::wstring GetDomain() const override;
    void SetDomain(const std::wstring& domain) override;
    std::wstring GetDescription() const override;
    void SetDescription(const std::wstring& description) override;
    std::wstring GetPassword() const override;
    void SetPassword(const std::wstring& password) override;
    bool IsGlobal() const override;
    void SetGlobal(bool global) override;
    bool IsOpenEnrollment() const override;
    void SetOpenEnrollment(bool openEnrollment) override;
    std::string GetClassroomCode() const override;
    void SetClassroomCode(const std::string& code) override;
    bool IsConnected() const override;
    void SetConnected(bool connected) override;

    bool AddUser(const std::shared_ptr<IOrvelEntityUser>& user) override;
    bool RemoveUser(const std::string& id) override;
    bool RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user) override;
    bool RemoveAllUsers() override;
    bool RemoveNonPersistentUsers() override;
    bool GetUser(const std::string& id, std::shared_ptr<IOrvelEntityUser>& user) override;
    bool GetUsers(int filter, std::list<std::shared_ptr<IOrvelEntityUser>>& users) override;
    bool GetUsersByMachineId(const std::string& machineId, std::list<std::shared_ptr<IOrvelEntityUser>>& users) override;
    std::size_t GetUserCount() const override;

protected:
    // Appends one "\n| \t<label>: <value>" line per field (not the class code
    // and not the users).
    void DumpFields(std::string& text) const;

private:
    mutable std::mutex m_mutex;
    std::string m_strId;
    std::wstring m_strName;
    std::wstring m_strDomain;
    std::wstring m_strDescription;
    std::wstring m_strPassword;
    bool m_bGlobal = false;
    bool m_bOpenEnrollment = false;
    std::string m_strClassroomCode;
    bool m_bConnected = false;
    // Keyed by the user's id when it was added.
    std::map<std::string, std::shared_ptr<IOrvelEntityUser>> m_mapUsers;
    // The same users by machine id, changed with m_mapUsers under m_mutex.
    const std::shared_ptr<CRepositoryMachineIdIndex> m_spMachineIds;
};
