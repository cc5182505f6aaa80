#include "command/features/OrvelFeatureOneShot.h"

#include <string>

#include "platform/log/OrvelLogger.h"

namespace orvel::features {

bool RunOnce(const char* className, const std::shared_ptr<IOrvelFeature>& self,
             const std::shared_ptr<ITeacherManager>& teacherManager,
             const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    const std::string name(className);
    if (!teacherManager) {
        log::Write(log::Error, name + "::Run - teacher manager object is invalid.");
        return false;
    }
    if (!classroom) {
        log::Write(log::Error, name + "::SetupUsers - null classroom object.");
        return false;
    }
    std::list<std::shared_ptr<IOrvelEntityUser>> users;
    if (!classroom->GetUsers(eUserFilterSelected, users)) {
        log::Write(log::Error, name + "::SetupUsers - failed to get classroom users.");
        return false;
    }
    if (users.empty())
        classroom->GetUsers(eUserFilterAll, users);
    return teacherManager->StartCommand(self, users);
}

}  // namespace orvel::features
