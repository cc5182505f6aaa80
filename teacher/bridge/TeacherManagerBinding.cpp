#include "teacher/bridge/TeacherManagerBinding.h"

TeacherManagerFactory BindCommandLibrary() { return {}; }
