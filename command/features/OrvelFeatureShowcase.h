// The showcase (feature 2): the screen of one student, the presenter, on the
// computers of the whole class. The presenter is the feature's user with the
// lowest id; the others stay in the feature as its audience.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "command/IOrvelFeatureShowcase.h"
#include "command/features/OrvelFeatureBase.h"

class COrvelFeatureShowcase : public IOrvelFeatureShowcase,
                              public COrvelFeatureBase,
                              public std::enable_shared_from_this<COrvelFeatureShowcase> {
public:
    // Where students fetch a showcase, whatever demo port the teacher uses.
    static constexpr std::uint16_t kShowcasePort = 60003;

    COrvelFeatureShowcase(const std::shared_ptr<ITeacherManager>& teacherManager,
                          const std::shared_ptr<IOrvelEntityClassroom>& classroom);

    bool GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message) override;
    int GetFeatureId() const override;
    bool Run() override;
    bool Stop() override;

protected:
    bool OnUsersAdded(const UserList& users) override;

private:
    std::recursive_mutex m_featureMutex;
    std::string m_strPresenterId;  // set only while the showcase runs
};
