// The program's own resources (English texts, documents, pictures) are
// compiled into this static library; they are registered before the first
// dialog needs them.
#pragma once

namespace orvel::teacher {

void EnsureTeacherUiResources();

}  // namespace orvel::teacher
