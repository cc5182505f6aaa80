// Blocked web access (feature 6), the application's lock-web command.
#pragma once

#include <memory>
#include <mutex>

#include "command/IOrvelFeatureBlockWeb.h"
#include "command/features/OrvelFeatureBase.h"

// Objects must be owned by a shared_ptr, since Run, Stop and OnUsersAdded hand out
// shared_from_this.
class COrvelFeatureBlockWeb : public IOrvelFeatureBlockWeb,
                              public COrvelFeatureBase,
                              public std::enable_shared_from_this<COrvelFeatureBlockWeb> {
public:
    COrvelFeatureBlockWeb(const std::shared_ptr<ITeacherManager>& teacherManager,
                          const std::shared_ptr<IOrvelEntityClassroom>& classroom);

    bool GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message) override;
    int GetFeatureId() const override;
    bool Run() override;
    bool Stop() override;

protected:
    bool OnUsersAdded(const UserList& users) override;

private:
    // Recursive because the teacher manager calls GetCommandMessage on the thread that started the
    // command, which still holds this mutex from Run or OnUsersAdded.
    std::recursive_mutex m_featureMutex;
};
