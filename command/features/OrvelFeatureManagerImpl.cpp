#include "command/features/OrvelFeatureManagerImpl.h"

#include "command/features/OrvelFeatureFactory.h"
#include "platform/log/OrvelLogger.h"

namespace {

void LogWarning(const char* text) { orvel::log::Write(orvel::log::Warning, text); }

}  // namespace

COrvelFeatureManagerImpl::~COrvelFeatureManagerImpl() = default;

bool COrvelFeatureManagerImpl::CreateFeature(int featureId, std::shared_ptr<IOrvelFeature>& feature)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_mapFeatures.find(featureId);
        if (found != m_mapFeatures.end()) {
            feature = found->second;
            return feature != nullptr;
        }
        std::shared_ptr<ITeacherManager> teacherManager;
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        {
            std::lock_guard<std::mutex> contextLock(m_contextMutex);
            teacherManager = m_wpTeacherManager.lock();
            classroom = m_wpClassroom.lock();
        }
        std::shared_ptr<IOrvelFeature> made = OrvelFeatureFactory(featureId, teacherManager, classroom);
        if (!made) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureManagerImpl::CreateFeature - can't create feature object.");
            return false;
        }
        if (m_mapFeatures.emplace(made->GetFeatureId(), made).second)
            feature = made;
        else
            feature.reset();
        return feature != nullptr;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureManagerImpl::Stop(int featureId)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_mapFeatures.find(featureId);
        if (found == m_mapFeatures.end()) {
            LogWarning("COrvelFeatureManagerImpl::Stop - feature already stopped.");
            return false;
        }
        if (!found->second) {
            LogWarning("COrvelFeatureManagerImpl::Stop - invalid feature object.");
        } else {
            // Stop first: the stop message goes to the users still held.
            found->second->Stop();
            found->second->ClearUsers();
        }
        m_mapFeatures.erase(found);
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureManagerImpl::StopAll()
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, feature] : m_mapFeatures) {
            if (!feature) {
                LogWarning("COrvelFeatureManagerImpl::StopAll - invalid feature object.");
                continue;
            }
            feature->Stop();
            feature->ClearUsers();
        }
        m_mapFeatures.clear();
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureManagerImpl::GetFeature(int featureId, std::shared_ptr<IOrvelFeature>& feature)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_mapFeatures.find(featureId);
        if (found == m_mapFeatures.end())
            return false;
        feature = found->second;
        return feature != nullptr;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureManagerImpl::SetContext(const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                                          const std::shared_ptr<ITeacherManager>& teacherManager)
{
    try {
        std::lock_guard<std::mutex> contextLock(m_contextMutex);
        m_wpClassroom = classroom;
        m_wpTeacherManager = teacherManager;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureManagerImpl::AddUser(const std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, feature] : m_mapFeatures) {
            if (!feature) {
                LogWarning("COrvelFeatureManagerImpl::AddUser - invalid feature object.");
                continue;
            }
            feature->AddUser(user);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureManagerImpl::RemoveUser(const std::string& userId)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, feature] : m_mapFeatures) {
            if (!feature) {
                LogWarning("COrvelFeatureManagerImpl::RemoveUser - invalid feature object.");
                continue;
            }
            feature->RemoveUser(userId);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureManagerImpl::RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        if (!user) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureManagerImpl::RemoveUser - invalid parameter.");
            return false;
        }
        return RemoveUser(user->GetId());
    } ORVEL_CATCH_ALL(false)
}
