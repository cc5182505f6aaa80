// Run and Stop of the features that send their command once (control and
// wake-on-LAN). They never enter Running: each Run is a complete command.
#pragma once

#include <list>
#include <memory>

#include "command/IOrvelFeature.h"
#include "command/ITeacherManager.h"
#include "command/repository/IOrvelEntityClassroom.h"

namespace orvel::features {

// Hands the teacher manager the selected students of `classroom`, or all of
// them when nobody is selected, whatever their connection state: a sleeping
// computer is the very one to wake. `className` leads the log lines.
bool RunOnce(const char* className, const std::shared_ptr<IOrvelFeature>& self,
             const std::shared_ptr<ITeacherManager>& teacherManager,
             const std::shared_ptr<IOrvelEntityClassroom>& classroom);

}  // namespace orvel::features
