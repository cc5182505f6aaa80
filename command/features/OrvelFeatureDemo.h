// The demo (feature 1): the teacher's screen on the students' computers, full
// screen or in a window. A running demo runs again with all its users, which
// is how a change of display mode reaches them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "command/IOrvelFeatureDemo.h"
#include "command/features/OrvelFeatureBase.h"

class COrvelFeatureDemo : public IOrvelFeatureDemo,
                          public COrvelFeatureBase,
                          public std::enable_shared_from_this<COrvelFeatureDemo> {
public:
    COrvelFeatureDemo(const std::shared_ptr<ITeacherManager>& teacherManager,
                      const std::shared_ptr<IOrvelEntityClassroom>& classroom);

    bool SetDisplayOption(int displayOption, bool displayFlag) override;
    bool GetDisplayOption(int& displayOption) override;
    bool GetDisplayFlag() override;

    bool GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message) override;
    int GetFeatureId() const override;
    bool Run() override;
    bool Stop() override;

protected:
    bool OnUsersAdded(const UserList& users) override;

private:
    // Which message GetCommandMessage builds next.
    enum MessageCounter : int { eNoMessage = 0, eStartMessage = 1, ePreferencesMessage = 2 };

    std::recursive_mutex m_featureMutex;
    int m_nDisplayOption = 0;  // full screen until the application says otherwise
    // The demonstration's own id, the same in every message of this object:
    // the class connector knows a run of the same demonstration by it, and
    // tells each student an id of its own in its place.
    const int m_nDemoId;
    int m_nMessageCounter = eNoMessage;
    std::atomic<bool> m_bDisplayFlag{false};
};
