/*
 * Sends the command that blocks web access and keeps it in force until Stop. There are no
 * settings: GetCommandMessage creates a bare start message, while Run, Stop and OnUsersAdded lock
 * the feature mutex and leave users, state and delivery to the base class.
 */
#include "command/features/OrvelFeatureBlockWeb.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"
#include "platform/log/OrvelLogger.h"

namespace {
constexpr char kClassName[] = "COrvelFeatureBlockWeb";
}

COrvelFeatureBlockWeb::COrvelFeatureBlockWeb(const std::shared_ptr<ITeacherManager>& teacherManager,
                                             const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    : COrvelFeatureBase(teacherManager, classroom)
{
}

bool COrvelFeatureBlockWeb::GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        // The header is the whole command.
        auto start = COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageWebFilterStart));
        // On failure the caller's pointer stays as it was, so the result must be checked before
        // message is used.
        if (!start)
            return false;
        message = start;
        return true;
    } ORVEL_CATCH_ALL(false)
}

int COrvelFeatureBlockWeb::GetFeatureId() const
{
    return eFeatureBlockWeb;
}

bool COrvelFeatureBlockWeb::Run()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return RunCommand(kClassName, shared_from_this());
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBlockWeb::Stop()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return StopCommand(kClassName, shared_from_this());
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBlockWeb::OnUsersAdded(const UserList& users)
{
    try {
        // A join that arrives during Run or Stop on another thread waits here, and its start is
        // then judged by the state they left.
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return StartCommand(shared_from_this(), users);
    } ORVEL_CATCH_ALL(false)
}
