#include "uikit/mfcext/CPanelDialogData.h"

// Out of line: the type information lives in this library only.
CPanelDialogData::~CPanelDialogData() = default;
