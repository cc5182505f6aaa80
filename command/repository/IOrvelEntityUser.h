// A student computer as a member of a classroom. Every user object is also an
// IOrvelEntityInfo, reached by a dynamic cast. The order of the operations is
// fixed (see IOrvelEntity).
#pragma once

#include <string>

#include "command/repository/IOrvelEntity.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelEntityUser : public IOrvelEntity {
public:
    virtual bool IsPersistent() const = 0;
    virtual void SetPersistent(bool persistent) = 0;
    virtual bool IsConnected() const = 0;
    virtual void SetConnected(bool connected) = 0;
    virtual bool IsDismissed() const = 0;
    virtual void SetDismissed(bool dismissed) = 0;
    virtual std::wstring GetUserName() const = 0;
    virtual void SetUserName(const std::wstring& name) = 0;
    virtual std::wstring GetUserText1() const = 0;
    virtual void SetUserText1(const std::wstring& text) = 0;
    virtual std::wstring GetUserText2() const = 0;
    virtual void SetUserText2(const std::wstring& text) = 0;
    virtual std::wstring GetNickname() const = 0;
    virtual void SetNickname(const std::wstring& nickname) = 0;
    virtual std::wstring GetUserText3() const = 0;
    virtual void SetUserText3(const std::wstring& text) = 0;
    virtual std::wstring GetUserText4() const = 0;
    virtual void SetUserText4(const std::wstring& text) = 0;
};
