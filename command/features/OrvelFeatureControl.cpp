/*
 * Sends one control command per Run instead of holding a lasting state on the students.
 * SetControlCommand stores the number, Run passes the feature to RunOnce, and GetCommandMessage
 * copies the number into a new message. The recursive mutex is held throughout Run, so another
 * thread cannot change the number midway.
 */
#include "command/features/OrvelFeatureControl.h"

#include "command/features/OrvelFeatureOneShot.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageControl.h"
#include "command/messages/OrvelMessageFactory.h"
#include "platform/log/OrvelLogger.h"

COrvelFeatureControl::COrvelFeatureControl(const std::shared_ptr<ITeacherManager>& teacherManager,
                                           const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    : COrvelFeatureBase(teacherManager, classroom)
{
}

void COrvelFeatureControl::SetControlCommand(int command)
{
    std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
    // The value is not checked here and goes out as it stands; it stays set, so a second Run
    // repeats it.
    m_nControlCommand = command;
}

int COrvelFeatureControl::GetControlCommand()
{
    std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
    return m_nControlCommand;
}

bool COrvelFeatureControl::GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        auto control = std::dynamic_pointer_cast<COrvelMessageControl>(
            COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageControl)));
        if (!control)
            return false;
        control->m_eControlCommand = m_nControlCommand;
        message = control;
        return true;
    } ORVEL_CATCH_ALL(false)
}

int COrvelFeatureControl::GetFeatureId() const
{
    return eFeatureControl;
}

bool COrvelFeatureControl::Run()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        // The base class keeps weak links only; these locals keep the teacher manager and the
        // classroom alive until RunOnce returns.
        std::shared_ptr<ITeacherManager> teacherManager;
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        LockTeacherManager(teacherManager);
        LockClassroom(classroom);
        return orvel::features::RunOnce("COrvelFeatureControl", shared_from_this(), teacherManager, classroom);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureControl::Stop()
{
    return true;
}
