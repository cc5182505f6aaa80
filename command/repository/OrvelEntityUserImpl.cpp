/*
 * Stores a user's id, flags and texts and hands out copies of them. After construction the fields
 * are reached through Read and Write, which take the object's one mutex for a single field.
 * Threads may therefore read and set fields at the same time, yet a caller that sets two fields
 * lets others see the first without the second. Values are stored as given: no setter checks its
 * input or tells anyone of the change.
 */
#include "command/repository/OrvelEntityUserImpl.h"

#include "common/OrvelGuid.h"

namespace {

template <typename T>
T Read(std::mutex& mutex, const T& field)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The return value is built before the lock is released, so a string is not copied while Write
    // changes it.
    return field;
}

template <typename T>
void Write(std::mutex& mutex, T& field, const T& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    // T is deduced from field and value alike, so both must have the same type: a string literal
    // would not compile against a std::wstring field.
    field = value;
}

}  // namespace

// Takes no lock, as no other thread can know the object yet; the GUID stays the id until SetId
// replaces it.
COrvelEntityUserImpl::COrvelEntityUserImpl()
    : m_strId(COrvelGuid::CreateGuid().ToString())
{
}

std::string COrvelEntityUserImpl::GetId() const { return Read(m_mutex, m_strId); }
void COrvelEntityUserImpl::SetId(const std::string& id) { Write(m_mutex, m_strId, id); }
bool COrvelEntityUserImpl::IsSelected() const { return Read(m_mutex, m_bSelected); }
void COrvelEntityUserImpl::SetSelected(bool selected) { Write(m_mutex, m_bSelected, selected); }
bool COrvelEntityUserImpl::IsPersistent() const { return Read(m_mutex, m_bPersistent); }
void COrvelEntityUserImpl::SetPersistent(bool persistent) { Write(m_mutex, m_bPersistent, persistent); }
bool COrvelEntityUserImpl::IsConnected() const { return Read(m_mutex, m_bConnected); }
void COrvelEntityUserImpl::SetConnected(bool connected) { Write(m_mutex, m_bConnected, connected); }
bool COrvelEntityUserImpl::IsDismissed() const { return Read(m_mutex, m_bDismissed); }
void COrvelEntityUserImpl::SetDismissed(bool dismissed) { Write(m_mutex, m_bDismissed, dismissed); }
std::wstring COrvelEntityUserImpl::GetUserName() const { return Read(m_mutex, m_strUserName); }
void COrvelEntityUserImpl::SetUserName(const std::wstring& name) { Write(m_mutex, m_strUserName, name); }
std::wstring COrvelEntityUserImpl::GetUserText1() const { return Read(m_mutex, m_strUserText1); }
void COrvelEntityUserImpl::SetUserText1(const std::wstring& text) { Write(m_mutex, m_strUserText1, text); }
std::wstring COrvelEntityUserImpl::GetUserText2() const { return Read(m_mutex, m_strUserText2); }
void COrvelEntityUserImpl::SetUserText2(const std::wstring& text) { Write(m_mutex, m_strUserText2, text); }
std::wstring COrvelEntityUserImpl::GetNickname() const { return Read(m_mutex, m_strNickname); }
void COrvelEntityUserImpl::SetNickname(const std::wstring& nickname) { Write(m_mutex, m_strNickname, nickname); }
std::wstring COrvelEntityUserImpl::GetUserText3() const { return Read(m_mutex, m_strUserText3); }
void COrvelEntityUserImpl::SetUserText3(const std::wstring& text) { Write(m_mutex, m_strUserText3, text); }
std::wstring COrvelEntityUserImpl::GetUserText4() const { return Read(m_mutex, m_strUserText4); }
void COrvelEntityUserImpl::SetUserText4(const std::wstring& text) { Write(m_mutex, m_strUserText4, text); }
