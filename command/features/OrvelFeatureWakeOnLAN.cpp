#include "command/features/OrvelFeatureWakeOnLAN.h"

#include "command/features/OrvelFeatureOneShot.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"
#include "platform/log/OrvelLogger.h"

COrvelFeatureWakeOnLAN::COrvelFeatureWakeOnLAN(const std::shared_ptr<ITeacherManager>& teacherManager,
                                               const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    : COrvelFeatureBase(teacherManager, classroom)
{
}

bool COrvelFeatureWakeOnLAN::GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        auto wake = COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageWakeOnLAN));
        if (!wake)
            return false;
        message = wake;
        return true;
    } ORVEL_CATCH_ALL(false)
}

int COrvelFeatureWakeOnLAN::GetFeatureId() const
{
    return eFeatureWakeOnLAN;
}

bool COrvelFeatureWakeOnLAN::Run()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        std::shared_ptr<ITeacherManager> teacherManager;
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        LockTeacherManager(teacherManager);
        LockClassroom(classroom);
        return orvel::features::RunOnce("COrvelFeatureWakeOnLAN", shared_from_this(), teacherManager, classroom);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureWakeOnLAN::Stop()
{
    return true;
}
