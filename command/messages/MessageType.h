// The message type codes: the first byte of every serialized
// message and the key of the message factory. Each enumerator bears the name
// of the class that the factory builds for its code. Codes 27, 38, 41, 44 and
// 45 have no class; 64 and 65 are factory keys only (the objects they build
// carry the codes 35 and 46).
#pragma once

#include <cstdint>

enum class MessageType : std::uint8_t {
    COrvelMessageTeacherAnnounce = 1,
    COrvelMessageStudentAnnounce = 2,
    COrvelMessageTeacherLeaving = 3,
    COrvelMessageStudentLeaving = 4,
    COrvelMessageDomainConnectRequest = 5,
    COrvelMessageDomainConnectResponse = 6,
    COrvelMessageListNodes = 7,
    COrvelMessageListUsers = 8,
    COrvelMessageUserIdRequest = 9,
    COrvelMessageUserIdResponse = 10,
    COrvelMessageChannelJoinRequest = 11,
    COrvelMessageChannelJoinResponse = 12,
    COrvelMessageDeleteListUsers = 13,
    COrvelMessageDomainDisconnect = 14,
    COrvelMessageChannelSend = 15,
    COrvelMessageChannelAdmit = 16,
    COrvelMessageChannelExpel = 17,
    COrvelMessageStudentConnectRequest = 18,
    COrvelEventConnectionState = 19,
    COrvelEventStudentDismiss = 20,
    COrvelEventNetworkError = 21,
    COrvelMessageLockKeyboard = 22,
    COrvelMessageLockKeyboardStop = 23,
    COrvelMessageBlankScreenText = 24,
    COrvelMessageBlankScreenImage = 25,
    COrvelMessageBlankScreenStop = 26,
    COrvelMessageGetFrame = 28,
    COrvelMessageFrameSend = 29,
    COrvelMessageClientInfo = 30,
    COrvelMessageLiveViewStart = 31,
    COrvelMessageLiveViewStop = 32,
    COrvelMessageLiveViewFrameSend = 33,
    COrvelMessageDemoStart = 34,
    COrvelMessageDemoStop = 35,
    COrvelMessageDemoSetPreferences = 36,
    COrvelMessageDemoActivate = 37,
    COrvelMessageDemoUpdateFrame = 39,
    COrvelMessageDemoMoveCursor = 40,
    COrvelMessageRemoteControlStart = 42,
    COrvelMessageShowcaseStart = 43,
    COrvelMessageRemoteControlStop = 46,
    COrvelMessageRemoteControlUpdateTiles = 47,
    COrvelMessageRemoteControlHookCommand = 48,
    COrvelMessageRemoteControlActivate = 49,
    COrvelMessageRemoteControlFrameEnd = 50,
    COrvelMessageWebFilterStart = 51,
    COrvelMessageWebFilterStop = 52,
    COrvelEventStudentJoin = 53,
    COrvelMessageCommandConfirm = 54,
    COrvelEventStudentLeave = 55,
    COrvelMessageShowcaseStop = 56,
    COrvelMessageDataContainer = 57,
    COrvelEventRequestFrame = 58,
    COrvelMessageDemoFrameEnd = 59,
    COrvelMessageDemoTile = 60,
    COrvelEventGeneral = 61,
    COrvelSendDataIndication = 62,
    COrvelMessageMCSCommand = 63,
    COrvelMessageDemoStopLegacy = 64,
    COrvelMessageRemoteControlStopLegacy = 65,
    COrvelMessageTransportBase = 66,
    COrvelMessageHandShake = 67,
    COrvelMessageFileTransfer = 68,
    COrvelMessageFileTransferStart = 69,
    COrvelMessageFileTransferStop = 70,
    COrvelMessageFileTransferRequest = 71,
    COrvelEventFileTransferProgress = 72,
    COrvelMessageFileTask = 73,
    COrvelMessageFileTransferReady = 74,
    COrvelMessageControl = 75,
    COrvelMessageWakeOnLAN = 76,
    COrvelEventDelay = 77,
    COrvelMessageTeacherConnectRequest = 78,
};

// The lowest and highest code of the table.
constexpr int kMinMessageType = 1;
constexpr int kMaxMessageType = 78;

// The code as `COrvelMessageBase::m_nMsgType` holds it.
constexpr int MessageTypeCode(MessageType type) { return static_cast<int>(type); }
