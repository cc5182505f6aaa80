#include "teacher/bridge/TeacherManagerBinding.h"

#include "command/CreateTeacherManager.h"

TeacherManagerFactory BindCommandLibrary() { return &CreateTeacherManager; }
