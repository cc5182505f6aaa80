/*
 * Writes a classroom and its persistent users as keys of a storage and reads them back. Load and
 * Save take m_serializationMutex and then call LoadUsers or SaveUsers with it held; the mutex is
 * not recursive, so those two, and overrides of them, must not take it again. The storage decides
 * the file format; this code knows only the keys, which have to stay the same on both sides.
 */
#include "command/repository/RepositoryClassroomLocal.h"

#include <list>

#include "command/messages/IOrvelStorage.h"
#include "command/messages/OrvelTreeStorage.h"
#include "command/messages/RandomStringGenerator.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "command/repository/RepositoryRecordChecks.h"
#include "command/repository/RepositoryUserLocal.h"
#include "command/RepositoryKind.h"
#include "platform/log/OrvelLogger.h"

namespace {

constexpr const char* kWhereSave = "CRepositoryClassroomLocal::Save";
constexpr const char* kClassroomCodeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
// 8 places of 36 characters give 36^8, about 2.8 million million codes.
constexpr std::size_t kClassroomCodeLength = 8;

}  // namespace

std::string GenerateClassroomCode()
{
    return CRandomStringGenerator().Generate(kClassroomCodeLength, kClassroomCodeAlphabet);
}

CRepositoryClassroomLocal::CRepositoryClassroomLocal()
{
    // Load reads no code, so a classroom taken from a file keeps the one drawn here for the new
    // object.
    SetClassroomCode(GenerateClassroomCode());
}

bool CRepositoryClassroomLocal::IsTransient() const
{
    return false;
}

bool CRepositoryClassroomLocal::Load(std::shared_ptr<IOrvelStorage> storage)
{
    try {
        std::lock_guard<std::mutex> lock(m_serializationMutex);
        if (!storage)
            return false;

        // Once a required key is missing the later ones are still read, but
        // no longer applied.
        std::string id;
        bool result = storage->GetString("classroom.id", id);
        if (result)
            SetId(id);
        std::wstring text;
        // The call stands left of &&, so it runs whatever the result so far. With only the name
        // missing, the id is already set, domain and description are read but not set, and the
        // result is false.
        result = storage->GetWString("classroom.name", text) && result;
        if (result)
            SetName(text);
        result = storage->GetWString("classroom.domain", text) && result;
        if (result)
            SetDomain(text);
        result = storage->GetWString("classroom.description", text) && result;
        if (result)
            SetDescription(text);

        std::wstring password;
        // From here on a missing key leaves the object's value as it was and does not touch the
        // result.
        if (storage->GetWString("classroom.auth", password))
            SetPassword(password);
        bool flag = false;
        if (storage->GetBool("classroom.global", flag))
            SetGlobal(flag);
        if (storage->GetBool("classroom.openenrollment", flag))
            SetOpenEnrollment(flag);

        LoadUsers(storage);
        return result;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryClassroomLocal::LoadUsers(std::shared_ptr<IOrvelStorage> storage)
{
    try {
        // The users are child nodes, which are reached through COrvelTreeStorage; with another
        // kind of storage none are read.
        const auto tree = std::dynamic_pointer_cast<COrvelTreeStorage>(storage);
        if (!tree)
            return false;
        const auto children = tree->GetChildren("classroom.users");
        // Users of a classroom file come from a manager of their own, so the
        // classroom never calls back into the manager that loads it.
        const auto manager = CreateClassroomManager(eRepositoryLocalFiles);
        if (!manager)
            return false;
        for (const auto& child : children) {
            std::shared_ptr<IOrvelEntityUser> user;
            manager->CreateUser(user);
            const auto local = std::dynamic_pointer_cast<CRepositoryUserLocal>(user);
            if (!local)
                return false;
            // A user whose record is incomplete still belongs to the classroom.
            local->Load(child);
            // Set after Load, so it ends up true whatever the record did, and the next SaveUsers
            // writes the user again.
            local->SetPersistent(true);
            AddUser(user);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryClassroomLocal::Save(std::shared_ptr<IOrvelStorage> storage)
{
    try {
        std::lock_guard<std::mutex> lock(m_serializationMutex);
        if (!storage)
            return false;
        using orvel::repository::StorableOrEmpty;
        // Each put stands left of && as well: after one failure the other keys are still put, but
        // the result stays false, and the storage manager then writes no file.
        bool result = storage->PutString("classroom.id", GetId());
        result = storage->PutWString("classroom.name", StorableOrEmpty(GetName(), kWhereSave, "name", 0, m_storeLines)) && result;
        result = storage->PutWString("classroom.domain", StorableOrEmpty(GetDomain(), kWhereSave, "domain", 0, m_storeLines)) && result;
        result = storage->PutWString("classroom.description", StorableOrEmpty(GetDescription(), kWhereSave, "description", 0, m_storeLines)) && result;
        result = storage->PutWString("classroom.auth", StorableOrEmpty(GetPassword(), kWhereSave, "auth", 0, m_storeLines)) && result;
        result = storage->PutBool("classroom.global", IsGlobal()) && result;
        result = storage->PutBool("classroom.openenrollment", IsOpenEnrollment()) && result;
        result = SaveUsers(storage) && result;
        return result;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryClassroomLocal::SaveUsers(std::shared_ptr<IOrvelStorage> storage)
{
    try {
        if (!storage)
            return false;
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        GetUsers(eUserFilterPersistent, users);
        // The node exists also without users.
        storage->PutString("classroom.users", std::string());
        for (const auto& user : users) {
            const auto local = std::dynamic_pointer_cast<CRepositoryUserLocal>(user);
            // One persistent user of another type makes the whole Save false, so the file on disk
            // keeps its former content instead of losing that user.
            if (!local)
                return false;
            // The prefix has to be set before Save, as it puts the record under the node whose
            // children LoadUsers reads.
            local->SetStoragePrefix("classroom.users");
            local->Save(storage, m_storeLines);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

void CRepositoryClassroomLocal::Dump(std::string& text)
{
    try {
        // The same mutex as in Load and Save, so the text is not taken from a classroom that is
        // half loaded.
        std::lock_guard<std::mutex> lock(m_serializationMutex);
        DumpFields(text);
    } ORVEL_CATCH_ALL()
}
