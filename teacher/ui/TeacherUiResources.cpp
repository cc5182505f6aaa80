#include "teacher/ui/TeacherUiResources.h"

#include <mutex>

#include <QtCore/QtGlobal>

// Outside any namespace, as Qt's resource initialisers are declared there.
static void InitTeacherUiResources()
{
    Q_INIT_RESOURCE(OrvelTeacherResEn);
    Q_INIT_RESOURCE(TeacherImages);
}

namespace orvel::teacher {

void EnsureTeacherUiResources()
{
    static std::once_flag once;
    std::call_once(once, [] { InitTeacherUiResources(); });
}

}  // namespace orvel::teacher
