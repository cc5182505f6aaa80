#include "teacher/ui/TeacherUiResources.h"

#include <mutex>

#include <QtCore/QtGlobal>

// Outside any namespace, as Qt's resource initialisers are declared there.
static void InitTeacherUiResources()
{
    Q_INIT_RESOURCE(OrvelTeacherResEn);
    Q_INIT_RESOURCE(TeacherImages);
    // The program's pictures (ribbon strips, window icon, caption buttons).
    Q_INIT_RESOURCE(teacher_images);
}

namespace orvel::teacher {

void EnsureTeacherUiResources()
{
    static std::once_flag once;
    std::call_once(once, [] { InitTeacherUiResources(); });
}

}  // namespace orvel::teacher
