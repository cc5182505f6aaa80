/*
 * Shows a demo to the students and changes its display settings while it runs. SetDisplayOption
 * stores the settings and picks the kind of the next message, start or preferences;
 * GetCommandMessage builds that kind. Run either starts the demo for a new set of users or, when
 * it is already showing, sends the current message to the users it holds. Call SetDisplayOption
 * before the first Run, since without a chosen kind no message can be built.
 */
#include "command/features/OrvelFeatureDemo.h"

#include <cstdint>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDemoSetPreferences.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageFactory.h"
#include "platform/log/OrvelLogger.h"

COrvelFeatureDemo::COrvelFeatureDemo(const std::shared_ptr<ITeacherManager>& teacherManager,
                                     const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    : COrvelFeatureBase(teacherManager, classroom),
      m_nDemoId(static_cast<int>(COrvelMessageDemo::DrawDemoId()))
{
}

bool COrvelFeatureDemo::SetDisplayOption(int displayOption, bool displayFlag)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        // Picks the next message rather than counting. The first call turns eNoMessage into
        // eStartMessage; a call after that start was sent gives ePreferencesMessage, so the next
        // Run updates the demo instead of starting it again.
        m_nMessageCounter = m_nMessageCounter == eNoMessage ? eStartMessage : ePreferencesMessage;
        m_nDisplayOption = displayOption;
        m_bDisplayFlag = displayFlag;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureDemo::GetDisplayOption(int& displayOption)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        displayOption = m_nDisplayOption;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureDemo::GetDisplayFlag()
{
    return m_bDisplayFlag;
}

bool COrvelFeatureDemo::GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        std::shared_ptr<COrvelMessageDemo> demo;
        if (m_nMessageCounter == eStartMessage) {
            auto start = std::dynamic_pointer_cast<COrvelMessageDemoStart>(
                COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageDemoStart)));
            if (start)
                start->m_nDisplayIndex = m_bDisplayFlag ? 1 : 0;
            demo = start;
        } else if (m_nMessageCounter == ePreferencesMessage) {
            // The counter goes back to eStartMessage only once the message exists, so after a
            // failed creation the next request tries the preferences again.
            demo = std::dynamic_pointer_cast<COrvelMessageDemoSetPreferences>(
                COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageDemoSetPreferences)));
            // Students who join later, and the next run, get a start again.
            if (demo)
                m_nMessageCounter = eStartMessage;
        }
        // Catches both a failed creation and a counter still at eNoMessage, where neither branch
        // ran.
        if (!demo) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureDemo::GetCommandMessage - can't create command message.");
            return false;
        }
        demo->m_eDisplayOption = m_nDisplayOption;
        // Reverses the constructor's cast to int: a stored -1 goes out as 4294967295. Start and
        // preferences messages carry the same id.
        demo->m_nDemoId = static_cast<std::uint32_t>(m_nDemoId);
        message = demo;
        return true;
    } ORVEL_CATCH_ALL(false)
}

int COrvelFeatureDemo::GetFeatureId() const
{
    return eFeatureDemo;
}

bool COrvelFeatureDemo::Run()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        const std::shared_ptr<IOrvelFeature> self = shared_from_this();
        std::shared_ptr<ITeacherManager> teacherManager;
        // Comes before SetupUsers so that a missing teacher manager leaves the state untouched.
        if (!LockTeacherManager(teacherManager)) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureDemo::Run - teacher manager object is invalid.");
            return false;
        }
        UserList users;
        if (CurrentState() != eFeatureStopped) {
            // Already showing: the same users get the current message again.
            // A failure here leaves the demo running on their screens, so the
            // state stays as it is and Stop can still end it.
            if (!GetUsers(users)) {
                orvel::log::Write(orvel::log::Error, "COrvelFeatureDemo::Run - get users failed.");
                return false;
            }
            return teacherManager->StartCommand(self, users);
        }
        if (!SetupUsers(users)) {
            orvel::log::Write(orvel::log::Error, "COrvelFeatureDemo::Run - setup users failed.");
            return false;
        }
        // Needed only from here on, as a failed SetupUsers leaves the state Stopped itself. Being
        // declared after the lock, it is destroyed first, so the state is reset while the mutex is
        // still held.
        CRunAttempt attempt(*this);
        // Fills users again with everyone held now, so a student who joined since SetupUsers is
        // included. One who joins later comes through OnUsersAdded, which waits for the feature
        // mutex until this run has succeeded or been put back.
        StartRunning(users);
        if (!teacherManager->StartCommand(self, users))
            return false;
        attempt.Keep();
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureDemo::Stop()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return StopCommand("COrvelFeatureDemo", shared_from_this());
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureDemo::OnUsersAdded(const UserList& users)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_featureMutex);
        return StartCommand(shared_from_this(), users);
    } ORVEL_CATCH_ALL(false)
}
