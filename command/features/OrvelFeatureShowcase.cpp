#include "command/features/OrvelFeatureShowcase.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "platform/log/OrvelLogger.h"

COrvelFeatureShowcase::COrvelFeatureShowcase(const std::shared_ptr<ITeacherManager>& teacherManager,
                                             const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    : COrvelFeatureBase(teacherManager, classroom)
{
}

bool COrvelFeatureShowcase::GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        if (m_strPresenterId.empty())
            return false;
        // A presenter who left has nothing left to show.
        std::shared_ptr<IOrvelEntityUser> presenter;
        if (!GetUser(m_strPresenterId, presenter))
            return false;
        auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(presenter);
        if (!info)
            return false;
        auto start = std::dynamic_pointer_cast<COrvelMessageShowcaseStart>(
            COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageShowcaseStart)));
        if (!start)
            return false;
        start->m_nPort = kShowcasePort;
        start->m_nIpAddress = info->GetIPAddress();
        start->m_eDisplayOption = 1;
        start->m_nPresenterMcsId = info->GetMCSId();
        message = start;
        return true;
    } ORVEL_CATCH_ALL(false)
}

int COrvelFeatureShowcase::GetFeatureId() const
{
    return eFeatureShowcase;
}

bool COrvelFeatureShowcase::Run()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        const std::shared_ptr<IOrvelFeature> self = shared_from_this();
        if (CurrentState() != eFeatureStopped) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureShowcase::Run - feature already running.");
            return false;
        }
        std::shared_ptr<ITeacherManager> teacherManager;
        if (!LockTeacherManager(teacherManager)) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureShowcase::Run - teacher manager object is invalid.");
            return false;
        }
        UserList users;
        if (!SetupUsers(users)) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureShowcase::Run - setup users failed");
            return false;
        }
        // From here every failure goes back to Stopped without a presenter:
        // a showcase left Starting would refuse both Run and Stop.
        CRunAttempt attempt(*this);
        struct PresenterReset {
            std::string& presenterId;
            bool kept = false;
            ~PresenterReset()
            {
                if (!kept)
                    presenterId.clear();
            }
        } presenterReset{m_strPresenterId};

        if (users.empty()) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureShowcase::Run - invalid selected user");
            return false;
        }
        m_strPresenterId = users.front()->GetId();
        RunForTheWholeClass();

        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (!LockClassroom(classroom)) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureShowcase::Run - cannot get classroom");
            return false;
        }
        // The start goes to the whole class, the presenter included; the
        // feature's own users are the audience that the stop addresses.
        UserList everybody;
        classroom->GetUsers(eUserFilterAll, everybody);
        ChangeState(eFeatureRunning);
        if (!teacherManager->StartCommand(self, everybody))
            return false;
        presenterReset.kept = true;
        attempt.Keep();
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureShowcase::Stop()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        const std::shared_ptr<IOrvelFeature> self = shared_from_this();
        if (CurrentState() != eFeatureRunning) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureShowcase::Stop - feature isn't running.");
            return false;
        }
        std::shared_ptr<ITeacherManager> teacherManager;
        if (!LockTeacherManager(teacherManager)) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureShowcase::Stop - teacher manager object is invalid.");
            return false;
        }
        m_strPresenterId.clear();
        ChangeState(eFeatureStopped);
        return teacherManager->StopCommand(self);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureShowcase::OnUsersAdded(const UserList& users)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return StartCommand(shared_from_this(), users);
    } ORVEL_CATCH_ALL(false)
}
