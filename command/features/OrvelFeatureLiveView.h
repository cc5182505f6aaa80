// Live views (feature 9): the students stream their screens to the teacher's
// live-view windows, at most one frame a second, compression 80.
#pragma once

#include <memory>
#include <mutex>

#include "command/IOrvelFeatureLiveView.h"
#include "command/features/OrvelFeatureBase.h"

class COrvelFeatureLiveView : public IOrvelFeatureLiveView,
                              public COrvelFeatureBase,
                              public std::enable_shared_from_this<COrvelFeatureLiveView> {
public:
    COrvelFeatureLiveView(const std::shared_ptr<ITeacherManager>& teacherManager,
                          const std::shared_ptr<IOrvelEntityClassroom>& classroom);

    bool GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message) override;
    int GetFeatureId() const override;
    bool Run() override;
    bool Stop() override;

protected:
    bool OnUsersAdded(const UserList& users) override;

private:
    std::recursive_mutex m_featureMutex;
};
