#include "command/features/OrvelFeatureLiveView.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageLiveViewStart.h"
#include "platform/log/OrvelLogger.h"

namespace {
constexpr char kClassName[] = "COrvelFeatureLiveView";
// Every live view asks each student for the same light stream.
constexpr std::uint32_t kCompression = 80;
constexpr std::uint32_t kMaxFramesPerSecond = 1;
}

COrvelFeatureLiveView::COrvelFeatureLiveView(const std::shared_ptr<ITeacherManager>& teacherManager,
                                             const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    : COrvelFeatureBase(teacherManager, classroom)
{
}

bool COrvelFeatureLiveView::GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        auto start = std::dynamic_pointer_cast<COrvelMessageLiveViewStart>(
            COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageLiveViewStart)));
        if (!start)
            return false;
        start->m_dwCompression = kCompression;
        start->m_dwMaxFPS = kMaxFramesPerSecond;
        message = start;
        return true;
    } ORVEL_CATCH_ALL(false)
}

int COrvelFeatureLiveView::GetFeatureId() const
{
    return eFeatureLiveView;
}

bool COrvelFeatureLiveView::Run()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return RunCommand(kClassName, shared_from_this());
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureLiveView::Stop()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return StopCommand(kClassName, shared_from_this());
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureLiveView::OnUsersAdded(const UserList& users)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return StartCommand(shared_from_this(), users);
    } ORVEL_CATCH_ALL(false)
}
