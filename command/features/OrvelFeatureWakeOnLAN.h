// Wake-on-LAN (feature 11): the teacher manager has wake-up packets sent to
// the computers of the selected students, or of every student when nobody is
// selected, once per run.
#pragma once

#include <memory>
#include <mutex>

#include "command/IOrvelFeatureWakeOnLAN.h"
#include "command/features/OrvelFeatureBase.h"

class COrvelFeatureWakeOnLAN : public IOrvelFeatureWakeOnLAN,
                               public COrvelFeatureBase,
                               public std::enable_shared_from_this<COrvelFeatureWakeOnLAN> {
public:
    COrvelFeatureWakeOnLAN(const std::shared_ptr<ITeacherManager>& teacherManager,
                           const std::shared_ptr<IOrvelEntityClassroom>& classroom);

    // Made for the teacher manager's check; it is never sent.
    bool GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message) override;
    int GetFeatureId() const override;
    bool Run() override;
    // Nothing to undo: true.
    bool Stop() override;

private:
    std::recursive_mutex m_featureMutex;
};
