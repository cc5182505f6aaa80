#include "teacher/bridge/WMIHelperBase.h"

void CWMIHelperBase::Initialize()
{
    // The drive list needs no connection here; listing it may still fail.
    m_bServices = true;
}
