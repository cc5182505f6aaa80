// What the students and the data engines produce, passed on to the
// application on the classroom-queue thread: thumbnails and live-view frames
// (the received message itself, never a copy), demonstration events, file
// progress; plus the thumbnail polling and the network-error log.
#include <string>

#include "command/manager/TeacherController.h"

#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "common/image/IOrvelImage.h"
#include "command/manager/DemoDataImpl.h"
#include "command/manager/FileTransferProgressDataImpl.h"
#include "command/messages/IScreenLiveViewFrame.h"
#include "command/messages/IScreenThumbnailResponseData.h"
#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelMessageDemoMoveCursor.h"
#include "command/messages/OrvelMessageDemoSetPreferences.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/IOrvelEntityUser.h"
#include "platform/log/OrvelLogger.h"

namespace {

using orvel::log::Error;
using orvel::log::Info;

void Log(int level, const std::string& text)
{
    orvel::log::Write(level, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Thumbnails and live view

bool CTeacherController::OnMsgRequestFrame(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        std::vector<std::uint16_t> ids;
        if (!GetClassroomMCSIds(ids)) {
            Log(Error, "CTeacherController::OnMsgRequestFrame - failed to retrive classroom users.");
            return false;
        }
        // One request serves every connected student.
        const auto connector = m_spClassConnectorManager;
        if (!connector)
            return true;
        const bool sent = ids.empty() || connector->SendDataRequest(ids, message, m_memberSessions.SessionsOf(ids));
        // The thumbnail connections are judged by the requests as they really
        // went out, however late the teacher was.
        connector->OnFrameRequestRound();
        if (!sent) {
            // A student that left, or whose connection the teacher drops for
            // not reading, as the round went out: its leave tells the teacher.
            Log(orvel::log::Trace, "CTeacherController::OnMsgRequestFrame - ClassConnector SendDataRequest failed.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::AttributeFrame(std::uint16_t senderId, std::uint32_t peerAddress, const FrameTexts& texts,
                                        std::shared_ptr<IOrvelEntityUser>& user)
{
    // A connection whose address could not be read goes by the id it named.
    const std::uint32_t peer = peerAddress != 0 ? peerAddress : senderId;
    if (!GetStartedClassroom()) {
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(texts.firstLine + eFrameNoClassroom, peer)))
            Log(Error, texts.noClassroom + *count);
        return false;
    }
    if (!GetClassroomUser(senderId, user) || !user) {
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(texts.firstLine + eFrameNoUser, peer)))
            Log(Error, texts.noUser + *count);
        return false;
    }
    // A thumbnail connection names its student once, with its first message,
    // and the engine takes that naming only from the address of the named
    // session; the frame carries nothing else of a student. The student may
    // have moved since (its id handed on to another session): the connection
    // speaks for it only while the student's session connection, whose
    // address the join stored, comes from the same computer; anything else
    // is another computer showing its screen under the student's name.
    const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
    if (user->IsConnected() && info && peerAddress != 0 && info->GetIPAddress() == peerAddress)
        return true;
    user.reset();
    if (const auto count = m_peerLines.Admit(orvel::log::LineKey(texts.firstLine + eFrameForeign, peer)))
        Log(Error, std::string(texts.handler) + " - frames named user " + std::to_string(senderId) +
                       m_spSessionComputers->Of(senderId) + " came from " +
                       AddressText(peerAddress) + ", not from the student's computer; their connection is closed." +
                       *count);
    if (const auto connector = m_spClassConnectorManager)
        connector->CloseThumbnailConnection(senderId, peerAddress);
    return false;
}

bool CTeacherController::OnMsgScreenFrameReceived(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto frame = std::dynamic_pointer_cast<COrvelMessageFrameSend>(message);
        if (!frame) {
            Log(Error, "CTeacherController::OnMsgScreenFrameReceived - null thumbnail object.");
            return false;
        }
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnMsgScreenFrameReceived - null classroom events handler.");
            return false;
        }
        static constexpr FrameTexts kTexts{
            "CTeacherController::OnMsgScreenFrameReceived no started clasroom",
            "CTeacherController::OnMsgScreenFrameReceived cannot get the users in class",
            "CTeacherController::OnMsgScreenFrameReceived", eLineThumbnailFrames};
        std::shared_ptr<IOrvelEntityUser> user;
        if (!AttributeFrame(frame->GetSenderMcsId(), frame->m_nPeerAddress, kTexts, user))
            return false;
        frame->SetUserId(user->GetId());
        // The received message itself goes on: the picture is never copied.
        events->OnThumbnailReceived(std::static_pointer_cast<IScreenThumbnailResponseData>(frame));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnMsgLiveViewFrameReceived(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto frame = std::dynamic_pointer_cast<COrvelMessageLiveViewFrameSend>(message);
        if (!frame) {
            Log(Error, "CTeacherController::OnMsgLiveViewFrameReceived - null live view object.");
            return false;
        }
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnMsgLiveViewFrameReceived - null classroom events handler.");
            return false;
        }
        static constexpr FrameTexts kTexts{
            "CTeacherController::OnMsgLiveViewFrameReceived - no started clasroom",
            "CTeacherController::OnMsgLiveViewFrameReceived cannot get the users in class",
            "CTeacherController::OnMsgLiveViewFrameReceived", eLineLiveViewFrames};
        std::shared_ptr<IOrvelEntityUser> user;
        if (!AttributeFrame(frame->GetSenderMcsId(), frame->m_nPeerAddress, kTexts, user))
            return false;
        frame->SetUserId(user->GetId());
        events->OnLiveViewReceived(std::static_pointer_cast<IScreenLiveViewFrame>(frame));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---------------------------------------------------------------------------
// Demonstration

bool CTeacherController::OnMsgDemoStart(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto start = std::dynamic_pointer_cast<COrvelMessageDemoStart>(message);
        if (!start) {
            Log(Error, "CTeacherController::OnMsgDemoStart - null demo start object.");
            return false;
        }
        auto data = std::make_shared<CDemoDataImpl>(static_cast<std::uint8_t>(start->m_eDisplayOption));
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnMsgDemoStart - null classroom events handler.");
            return false;
        }
        events->OnDemoStart(std::move(data));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnMsgDemoStop(const std::shared_ptr<COrvelMessageBase>&)
{
    try {
        // Whatever the classroom's state: a stop always reaches the screen.
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnMsgDemoStop - null classroom events handler.");
            return false;
        }
        events->OnDemoStop();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnMsgDemoChanged(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto preferences = std::dynamic_pointer_cast<COrvelMessageDemoSetPreferences>(message);
        if (!preferences) {
            Log(Error, "CTeacherController::OnMsgDemoChanged - null demo preferences object.");
            return false;
        }
        auto data = std::make_shared<CDemoDataImpl>(static_cast<std::uint8_t>(preferences->m_eDisplayOption));
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnMsgDemoChanged - null classroom events handler.");
            return false;
        }
        events->OnDemoChanged(std::move(data));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnMsgDemoUpdateFrame(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto update = std::dynamic_pointer_cast<COrvelMessageDemoUpdateFrame>(message);
        if (!update) {
            Log(Error, "CTeacherController::OnMsgDemoUpdateFrame - null demo frame object.");
            return false;
        }
        // The image changes owner; without a sink it dies here.
        auto image = update->TakeImage();
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnMsgDemoUpdateFrame - null classroom events handler.");
            return false;
        }
        events->OnDemoUpdateFrame(std::move(image));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnMsgDemoMoveCursor(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto cursor = std::dynamic_pointer_cast<COrvelMessageDemoMoveCursor>(message);
        if (!cursor) {
            Log(Error, "CTeacherController::OnMsgDemoMoveCursor - null demo cursor object.");
            return false;
        }
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnMsgDemoMoveCursor - null classroom events handler.");
            return false;
        }
        events->OnDemoMoveCursor(static_cast<std::uint16_t>(cursor->m_nXPosition),
                                 static_cast<std::uint16_t>(cursor->m_nYPosition));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---------------------------------------------------------------------------
// File progress and network errors

bool CTeacherController::OnMsgFileTransferProgress(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto progress = std::dynamic_pointer_cast<COrvelEventFileTransferProgress>(message);
        if (!progress) {
            Log(Error, "CTeacherController::OnMsgFileTransferProgress - null file transfer progress object.");
            return false;
        }
        auto data = std::make_shared<CFileTransferProgressDataImpl>(
            progress->m_nMcsId, progress->m_nOffset, progress->m_nFileSize, progress->GetFileName(),
            progress->m_nStatusFlags, progress->m_nStatus, progress->m_nFileId, progress->m_nTransferId,
            progress->GetFilePath());
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnMsgFileTransferProgress - null classroom events handler.");
            return false;
        }
        events->OnFileTransferProgress(std::move(data));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnMsgNetworkError(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        const auto error = std::dynamic_pointer_cast<COrvelEventNetworkError>(message);
        if (!error) {
            Log(Error, "CTeacherController::OnMsgNetworkError - null network error message.");
            return false;
        }
        Log(Info, "CTeacherController::OnMsgNetworkError - unhandled error [" + error->GetErrorDescription() +
                      "] from source " + error->GetErrorSourceText() + " and category " +
                      error->GetErrorCategoryText() + ".");
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
