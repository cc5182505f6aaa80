// A control command (feature 10), sent once to the selected students, or to
// every student when nobody is selected.
#pragma once

#include <memory>
#include <mutex>

#include "command/IOrvelFeatureControl.h"
#include "command/features/OrvelFeatureBase.h"

class COrvelFeatureControl : public IOrvelFeatureControl,
                             public COrvelFeatureBase,
                             public std::enable_shared_from_this<COrvelFeatureControl> {
public:
    COrvelFeatureControl(const std::shared_ptr<ITeacherManager>& teacherManager,
                         const std::shared_ptr<IOrvelEntityClassroom>& classroom);

    void SetControlCommand(int command) override;
    int GetControlCommand() override;

    bool GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message) override;
    int GetFeatureId() const override;
    bool Run() override;
    // Nothing to undo: true.
    bool Stop() override;

private:
    std::recursive_mutex m_featureMutex;
    int m_nControlCommand = 0;
};
