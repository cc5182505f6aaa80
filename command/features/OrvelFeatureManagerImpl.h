// The feature registry of one teacher manager: at most one feature per id,
// made on demand with the context of the last classroom start.
//
// The manager mutex is held while the manager calls into features, which
// call the teacher manager; the teacher manager in turn sets the context
// while holding its own mutex. The context therefore has a mutex of its own
// that nothing else is taken under, so that SetContext never waits for a
// feature that waits for the teacher manager.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "command/IOrvelFeatureManager.h"

class COrvelFeatureManagerImpl : public IOrvelFeatureManager {
public:
    ~COrvelFeatureManagerImpl() override;

    bool CreateFeature(int featureId, std::shared_ptr<IOrvelFeature>& feature) override;
    bool Stop(int featureId) override;
    bool StopAll() override;
    bool GetFeature(int featureId, std::shared_ptr<IOrvelFeature>& feature) override;
    bool SetContext(const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                    const std::shared_ptr<ITeacherManager>& teacherManager) override;
    bool AddUser(const std::shared_ptr<IOrvelEntityUser>& user) override;
    bool RemoveUser(const std::string& userId) override;
    bool RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user) override;

private:
    std::map<int, std::shared_ptr<IOrvelFeature>> m_mapFeatures;
    std::mutex m_mutex;
    std::mutex m_contextMutex;
    std::weak_ptr<IOrvelEntityClassroom> m_wpClassroom;
    std::weak_ptr<ITeacherManager> m_wpTeacherManager;
};
