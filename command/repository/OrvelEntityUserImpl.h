// The user part of a user object: its fields under one mutex of their own.
#pragma once

#include <mutex>
#include <string>

#include "command/repository/IOrvelEntityUser.h"

// Holds one user's data behind accessors that each cover a single field. Strings come in by
// reference and go out as copies, so no caller keeps a reference to guarded data.
class COrvelEntityUserImpl : public IOrvelEntityUser {
public:
    // A new GUID as id.
    COrvelEntityUserImpl();

    std::string GetId() const override;
    void SetId(const std::string& id) override;
    bool IsSelected() const override;
    void SetSelected(bool selected) override;

    bool IsPersistent() const override;
    void SetPersistent(bool persistent) override;
    bool IsConnected() const override;
    void SetConnected(bool connected) override;
    bool IsDismissed() const override;
    void SetDismissed(bool dismissed) override;
    std::wstring GetUserName() const override;
    void SetUserName(const std::wstring& name) override;
    std::wstring GetUserText1() const override;
    void SetUserText1(const std::wstring& text) override;
    std::wstring GetUserText2() const override;
    void SetUserText2(const std::wstring& text) override;
    std::wstring GetNickname() const override;
    void SetNickname(const std::wstring& nickname) override;
    std::wstring GetUserText3() const override;
    void SetUserText3(const std::wstring& text) override;
    std::wstring GetUserText4() const override;
    void SetUserText4(const std::wstring& text) override;

private:
    // Mutable because the const getters lock it too.
    mutable std::mutex m_mutex;
    // Filled by the constructor, so a user has an id before SetId is called.
    std::string m_strId;
    bool m_bSelected = false;
    std::wstring m_strUserName;
    std::wstring m_strUserText1;
    std::wstring m_strUserText2;
    std::wstring m_strNickname;
    std::wstring m_strUserText3;
    std::wstring m_strUserText4;
    // False until SetPersistent: CRepositoryClassroomLocal saves the users that
    // eUserFilterPersistent selects, and its LoadUsers sets the flag on each user it reads.
    bool m_bPersistent = false;
    bool m_bConnected = false;
    bool m_bDismissed = false;
};
