/*
 * Turns a numeric type code into a message object, and a storage holding a received message into a
 * loaded one. The row lists are indexed at compile time into two arrays of maker functions, one
 * ordinary and one legacy, and creating a message is a lookup in one of them. LoadMessage peeks at
 * the type byte, refuses codes out of range and internal events, creates the object and lets it
 * load itself from the same position. Failures come back as a null pointer, so callers must test
 * the result. The tables are constant, and the methods here change no state shared between calls.
 */
#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelEventConnectionState.h"
#include "command/messages/OrvelEventDelay.h"
#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelEventRequestFrame.h"
#include "command/messages/OrvelEventStudentDismiss.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "command/messages/OrvelMessageBlankScreenImage.h"
#include "command/messages/OrvelMessageBlankScreenStop.h"
#include "command/messages/OrvelMessageBlankScreenText.h"
#include "command/messages/OrvelMessageChannelAdmit.h"
#include "command/messages/OrvelMessageChannelExpel.h"
#include "command/messages/OrvelMessageChannelJoinRequest.h"
#include "command/messages/OrvelMessageChannelJoinResponse.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageClientInfo.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageControl.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageDeleteListUsers.h"
#include "command/messages/OrvelMessageDemoActivate.h"
#include "command/messages/OrvelMessageDemoFrameEnd.h"
#include "command/messages/OrvelMessageDemoMoveCursor.h"
#include "command/messages/OrvelMessageDemoSetPreferences.h"
#include "command/messages/OrvelMessageDemoSetPreferencesLegacy.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDemoStartLegacy.h"
#include "command/messages/OrvelMessageDemoStop.h"
#include "command/messages/OrvelMessageDemoStopLegacy.h"
#include "command/messages/OrvelMessageDemoTile.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"
#include "command/messages/OrvelMessageDomainConnectRequest.h"
#include "command/messages/OrvelMessageDomainConnectResponse.h"
#include "command/messages/OrvelMessageDomainDisconnect.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFileTask.h"
#include "command/messages/OrvelMessageFileTransfer.h"
#include "command/messages/OrvelMessageFileTransferReady.h"
#include "command/messages/OrvelMessageFileTransferRequest.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/messages/OrvelMessageFileTransferStop.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageGetFrame.h"
#include "command/messages/OrvelMessageHandShake.h"
#include "command/messages/OrvelMessageListNodes.h"
#include "command/messages/OrvelMessageListUsers.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "command/messages/OrvelMessageLiveViewStart.h"
#include "command/messages/OrvelMessageLiveViewStop.h"
#include "command/messages/OrvelMessageLockKeyboard.h"
#include "command/messages/OrvelMessageLockKeyboardStop.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelMessageRemoteControlActivate.h"
#include "command/messages/OrvelMessageRemoteControlFrameEnd.h"
#include "command/messages/OrvelMessageRemoteControlHookCommand.h"
#include "command/messages/OrvelMessageRemoteControlStart.h"
#include "command/messages/OrvelMessageRemoteControlStop.h"
#include "command/messages/OrvelMessageRemoteControlStopLegacy.h"
#include "command/messages/OrvelMessageRemoteControlUpdateTiles.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelMessageShowcaseStop.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/messages/OrvelMessageStudentLeaving.h"
#include "command/messages/OrvelMessageTeacherAnnounce.h"
#include "command/messages/OrvelMessageTeacherConnectRequest.h"
#include "command/messages/OrvelMessageTeacherLeaving.h"
#include "command/messages/OrvelMessageTransportBase.h"
#include "command/messages/OrvelMessageUserIdRequest.h"
#include "command/messages/OrvelMessageUserIdResponse.h"
#include "command/messages/OrvelMessageWakeOnLAN.h"
#include "command/messages/OrvelMessageWebFilterStart.h"
#include "command/messages/OrvelMessageWebFilterStartLegacy.h"
#include "command/messages/OrvelMessageWebFilterStop.h"
#include "command/messages/OrvelMessageWebFilterStopLegacy.h"
#include "command/messages/OrvelSendDataIndication.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/log/OrvelLogger.h"

namespace {

using Maker = std::shared_ptr<COrvelMessageBase> (*)();

// Gives the constructors one common signature, so that classes of different types fit into the
// same table. T needs a default constructor and must derive from COrvelMessageBase, otherwise its
// row does not compile.
template <class T> std::shared_ptr<COrvelMessageBase> Make()
{
    return std::make_shared<T>();
}

// One line of a list below. The key is kept beside the maker because it, and not the object's own
// code, decides the slot in the table.
struct Row {
    MessageType type;  // the factory key
    // A plain function pointer, which can be a compile-time constant and is null in a slot without
    // a class.
    Maker make;
};

// Every code with a class, in code order. Codes 27, 38, 41, 44 and 45 have
// none. The keys 64 and 65 build objects that carry the codes 35 and 46.
constexpr std::initializer_list<Row> kMessages = {
    {MessageType::COrvelMessageTeacherAnnounce, &Make<COrvelMessageTeacherAnnounce>},
    {MessageType::COrvelMessageStudentAnnounce, &Make<COrvelMessageStudentAnnounce>},
    {MessageType::COrvelMessageTeacherLeaving, &Make<COrvelMessageTeacherLeaving>},
    {MessageType::COrvelMessageStudentLeaving, &Make<COrvelMessageStudentLeaving>},
    {MessageType::COrvelMessageDomainConnectRequest, &Make<COrvelMessageDomainConnectRequest>},
    {MessageType::COrvelMessageDomainConnectResponse, &Make<COrvelMessageDomainConnectResponse>},
    {MessageType::COrvelMessageListNodes, &Make<COrvelMessageListNodes>},
    {MessageType::COrvelMessageListUsers, &Make<COrvelMessageListUsers>},
    {MessageType::COrvelMessageUserIdRequest, &Make<COrvelMessageUserIdRequest>},
    {MessageType::COrvelMessageUserIdResponse, &Make<COrvelMessageUserIdResponse>},
    {MessageType::COrvelMessageChannelJoinRequest, &Make<COrvelMessageChannelJoinRequest>},
    {MessageType::COrvelMessageChannelJoinResponse, &Make<COrvelMessageChannelJoinResponse>},
    {MessageType::COrvelMessageDeleteListUsers, &Make<COrvelMessageDeleteListUsers>},
    {MessageType::COrvelMessageDomainDisconnect, &Make<COrvelMessageDomainDisconnect>},
    {MessageType::COrvelMessageChannelSend, &Make<COrvelMessageChannelSend>},
    {MessageType::COrvelMessageChannelAdmit, &Make<COrvelMessageChannelAdmit>},
    {MessageType::COrvelMessageChannelExpel, &Make<COrvelMessageChannelExpel>},
    {MessageType::COrvelMessageStudentConnectRequest, &Make<COrvelMessageStudentConnectRequest>},
    {MessageType::COrvelEventConnectionState, &Make<COrvelEventConnectionState>},
    {MessageType::COrvelEventStudentDismiss, &Make<COrvelEventStudentDismiss>},
    {MessageType::COrvelEventNetworkError, &Make<COrvelEventNetworkError>},
    {MessageType::COrvelMessageLockKeyboard, &Make<COrvelMessageLockKeyboard>},
    {MessageType::COrvelMessageLockKeyboardStop, &Make<COrvelMessageLockKeyboardStop>},
    {MessageType::COrvelMessageBlankScreenText, &Make<COrvelMessageBlankScreenText>},
    {MessageType::COrvelMessageBlankScreenImage, &Make<COrvelMessageBlankScreenImage>},
    {MessageType::COrvelMessageBlankScreenStop, &Make<COrvelMessageBlankScreenStop>},
    {MessageType::COrvelMessageGetFrame, &Make<COrvelMessageGetFrame>},
    {MessageType::COrvelMessageFrameSend, &Make<COrvelMessageFrameSend>},
    {MessageType::COrvelMessageClientInfo, &Make<COrvelMessageClientInfo>},
    {MessageType::COrvelMessageLiveViewStart, &Make<COrvelMessageLiveViewStart>},
    {MessageType::COrvelMessageLiveViewStop, &Make<COrvelMessageLiveViewStop>},
    {MessageType::COrvelMessageLiveViewFrameSend, &Make<COrvelMessageLiveViewFrameSend>},
    {MessageType::COrvelMessageDemoStart, &Make<COrvelMessageDemoStart>},
    {MessageType::COrvelMessageDemoStop, &Make<COrvelMessageDemoStop>},
    {MessageType::COrvelMessageDemoSetPreferences, &Make<COrvelMessageDemoSetPreferences>},
    {MessageType::COrvelMessageDemoActivate, &Make<COrvelMessageDemoActivate>},
    {MessageType::COrvelMessageDemoUpdateFrame, &Make<COrvelMessageDemoUpdateFrame>},
    {MessageType::COrvelMessageDemoMoveCursor, &Make<COrvelMessageDemoMoveCursor>},
    {MessageType::COrvelMessageRemoteControlStart, &Make<COrvelMessageRemoteControlStart>},
    {MessageType::COrvelMessageShowcaseStart, &Make<COrvelMessageShowcaseStart>},
    {MessageType::COrvelMessageRemoteControlStop, &Make<COrvelMessageRemoteControlStop>},
    {MessageType::COrvelMessageRemoteControlUpdateTiles, &Make<COrvelMessageRemoteControlUpdateTiles>},
    {MessageType::COrvelMessageRemoteControlHookCommand, &Make<COrvelMessageRemoteControlHookCommand>},
    {MessageType::COrvelMessageRemoteControlActivate, &Make<COrvelMessageRemoteControlActivate>},
    {MessageType::COrvelMessageRemoteControlFrameEnd, &Make<COrvelMessageRemoteControlFrameEnd>},
    {MessageType::COrvelMessageWebFilterStart, &Make<COrvelMessageWebFilterStart>},
    {MessageType::COrvelMessageWebFilterStop, &Make<COrvelMessageWebFilterStop>},
    {MessageType::COrvelEventStudentJoin, &Make<COrvelEventStudentJoin>},
    {MessageType::COrvelMessageCommandConfirm, &Make<COrvelMessageCommandConfirm>},
    {MessageType::COrvelEventStudentLeave, &Make<COrvelEventStudentLeave>},
    {MessageType::COrvelMessageShowcaseStop, &Make<COrvelMessageShowcaseStop>},
    {MessageType::COrvelMessageDataContainer, &Make<COrvelMessageDataContainer>},
    {MessageType::COrvelEventRequestFrame, &Make<COrvelEventRequestFrame>},
    {MessageType::COrvelMessageDemoFrameEnd, &Make<COrvelMessageDemoFrameEnd>},
    {MessageType::COrvelMessageDemoTile, &Make<COrvelMessageDemoTile>},
    {MessageType::COrvelEventGeneral, &Make<COrvelEventGeneral>},
    {MessageType::COrvelSendDataIndication, &Make<COrvelSendDataIndication>},
    {MessageType::COrvelMessageMCSCommand, &Make<COrvelMessageMCSCommand>},
    {MessageType::COrvelMessageDemoStopLegacy, &Make<COrvelMessageDemoStopLegacy>},
    {MessageType::COrvelMessageRemoteControlStopLegacy, &Make<COrvelMessageRemoteControlStopLegacy>},
    {MessageType::COrvelMessageTransportBase, &Make<COrvelMessageTransportBase>},
    {MessageType::COrvelMessageHandShake, &Make<COrvelMessageHandShake>},
    {MessageType::COrvelMessageFileTransfer, &Make<COrvelMessageFileTransfer>},
    {MessageType::COrvelMessageFileTransferStart, &Make<COrvelMessageFileTransferStart>},
    {MessageType::COrvelMessageFileTransferStop, &Make<COrvelMessageFileTransferStop>},
    {MessageType::COrvelMessageFileTransferRequest, &Make<COrvelMessageFileTransferRequest>},
    {MessageType::COrvelEventFileTransferProgress, &Make<COrvelEventFileTransferProgress>},
    {MessageType::COrvelMessageFileTask, &Make<COrvelMessageFileTask>},
    {MessageType::COrvelMessageFileTransferReady, &Make<COrvelMessageFileTransferReady>},
    {MessageType::COrvelMessageControl, &Make<COrvelMessageControl>},
    {MessageType::COrvelMessageWakeOnLAN, &Make<COrvelMessageWakeOnLAN>},
    {MessageType::COrvelEventDelay, &Make<COrvelEventDelay>},
    {MessageType::COrvelMessageTeacherConnectRequest, &Make<COrvelMessageTeacherConnectRequest>},
};

// The legacy layouts, built only on request with the legacy flag.
constexpr std::initializer_list<Row> kLegacyMessages = {
    {MessageType::COrvelMessageDemoStart, &Make<COrvelMessageDemoStartLegacy>},
    {MessageType::COrvelMessageDemoSetPreferences, &Make<COrvelMessageDemoSetPreferencesLegacy>},
    {MessageType::COrvelMessageWebFilterStart, &Make<COrvelMessageWebFilterStartLegacy>},
    {MessageType::COrvelMessageWebFilterStop, &Make<COrvelMessageWebFilterStopLegacy>},
};

// The internal events: raised in memory, never taken from received bytes.
constexpr std::initializer_list<MessageType> kInternalEvents = {
    MessageType::COrvelEventConnectionState, MessageType::COrvelEventStudentDismiss,
    MessageType::COrvelEventNetworkError,    MessageType::COrvelEventStudentJoin,
    MessageType::COrvelEventStudentLeave,    MessageType::COrvelEventRequestFrame,
    MessageType::COrvelEventGeneral,         MessageType::COrvelSendDataIndication,
    MessageType::COrvelEventDelay,           MessageType::COrvelEventFileTransferProgress,
    MessageType::COrvelMessageFileTask,
};

using MakerTable = std::array<Maker, kMaxMessageType + 1>;

// Guards Index, which would let a later row silently replace an earlier one with the same code. It
// runs only inside the static_asserts below, so a repeated code stops the build and costs nothing
// at run time.
constexpr bool HasDuplicates(std::initializer_list<Row> rows)
{
    std::array<bool, kMaxMessageType + 1> seen{};
    for (const Row& row : rows) {
        // For rows with the codes 39, 60 and 39 the first two only set their marks; the third
        // finds seen[39] already set and the answer is true.
        if (seen[MessageTypeCode(row.type)])
            return true;
        seen[MessageTypeCode(row.type)] = true;
    }
    return false;
}

// Spreads the rows over an array with the type code as index, so that a lookup needs no search and
// the order of the rows does not matter. A code above kMaxMessageType would index past the array,
// which is an error in a constant expression, so such a row does not compile.
constexpr MakerTable Index(std::initializer_list<Row> rows)
{
    // The empty braces set the slots to null. Codes without a row, such as 27, stay that way, and
    // MakeFrom relies on it to tell them apart.
    MakerTable table{};
    for (const Row& row : rows)
        table[MessageTypeCode(row.type)] = row.make;
    return table;
}

// The two lists are checked apart because a code may stand once in each: the demo start code has
// an ordinary row and a legacy row.
static_assert(!HasDuplicates(kMessages), "a type code has two rows");
static_assert(!HasDuplicates(kLegacyMessages), "a legacy type code has two rows");

// Both tables are built by the compiler, so they are ready before any static object is constructed
// and can be read from several threads without a lock.
constexpr MakerTable kMakers = Index(kMessages);
constexpr MakerTable kLegacyMakers = Index(kLegacyMessages);

// The common lookup behind both creating methods. It takes the raw number, so callers may pass any
// value; the result is a new object in its default state, or null when the table has no maker for
// the code or making the object throws.
std::shared_ptr<COrvelMessageBase> MakeFrom(const MakerTable& table, std::uint32_t type)
{
    // The bound must be tested first, since the second test already indexes the table. The size is
    // kMaxMessageType + 1, so the highest code itself is still valid.
    if (type >= table.size() || !table[type])
        return nullptr;
    // Allocation and the message constructors can throw; the handler is given nullptr, the same
    // result as for an unknown code.
    try {
        return table[type]();
    }
    ORVEL_CATCH_ALL(nullptr)
}

// What it reads comes from a peer, which can repeat a refused message at will.
void LogError(std::string_view head, const std::string& rest = {})
{
    // The head is fixed text, and what varies goes into rest, which stays empty for the lines
    // without a detail.
    COrvelPacketLineScope::Write(orvel::log::Error, head, rest);
}

}  // namespace

// Creates by code alone and does not filter internal events, as code in this process needs to
// build those too; the filter for received bytes is in LoadMessage. For the keys 64 and 65 the
// object reports another code than the one asked for.
std::shared_ptr<COrvelMessageBase> COrvelMessageFactory::CreateMessage(std::uint32_t type)
{
    return MakeFrom(kMakers, type);
}

// With the flag set, only the four codes in the legacy list give an object. Type 39 has no legacy
// row, so it gives null with the flag and a COrvelMessageDemoUpdateFrame without it.
std::shared_ptr<COrvelMessageBase> COrvelMessageFactory::CreateLegacyMessage(std::uint32_t type, bool legacy)
{
    // The ordinary classes are no fallback for the legacy layouts.
    return MakeFrom(legacy ? kLegacyMakers : kMakers, type);
}

// Loads one message that starts at the storage's current position, which need not be 0. It builds
// the ordinary classes only, so a legacy layout has to be created through CreateLegacyMessage and
// loaded by the caller. The result is either a fully loaded message or null; each refusal tested
// below writes its own log line.
std::shared_ptr<COrvelMessageBase> COrvelMessageFactory::LoadMessage(COrvelBaseStorage& storage)
{
    try {
        // The start is remembered because the type byte is read twice: here to choose the class,
        // and again by the message when it loads its header.
        std::uint32_t position = 0;
        if (!storage.GetPosition(position)) {
            LogError("COrvelMessageFactory::LoadMessage - invalid storage.");
            return nullptr;
        }
        std::uint8_t type = 255;
        const bool read = storage.ReadUInt8(type);
        // Goes back to the type byte. With a start of 10 the read moves to 11, and without this
        // step the message would take the second byte for its first. The call is made even after a
        // failed read, and both results are tested together.
        const bool rewound = storage.SetPosition(position);
        if (!read || !rewound) {
            LogError("COrvelMessageFactory::LoadMessage - failed to read message type.");
            return nullptr;
        }
        // MakeFrom would refuse a code above the maximum as well; testing here gives such bytes a
        // log line of their own, apart from codes that are in range but have no class.
        if (type < kMinMessageType || type > kMaxMessageType) {
            LogError("COrvelMessageFactory::LoadMessage - invalid message type.");
            return nullptr;
        }
        // The internal events have makers in the ordinary table, so they must be stopped before
        // CreateMessage; otherwise a peer could have one built from its bytes. They share the
        // error path below with codes that have no class.
        auto message = IsInternalEvent(type) ? nullptr : CreateMessage(type);
        if (!message) {
            // std::to_string promotes the byte to int, so the log shows it as a decimal number,
            // such as 27, and not as a character.
            LogError("COrvelMessageFactory::LoadMessage - failed to create message with type=", std::to_string(type));
            return nullptr;
        }
        // The virtual call runs the Load of the chosen class. If it fails, the partly filled
        // object is released on return and the caller never sees it; the storage position is not
        // put back, so a caller that wants to go on must set it itself.
        if (!message->Load(storage)) {
            LogError("COrvelMessageFactory::LoadMessage - failed to load from storage");
            return nullptr;
        }
        return message;
    }
    ORVEL_CATCH_ALL(nullptr)
}

// Tells whether a code belongs to an event that exists only in memory. A new event of that kind
// needs an entry in kInternalEvents as well as its row in kMessages, or LoadMessage would accept
// it from received bytes. The list is short, so it is simply searched.
bool COrvelMessageFactory::IsInternalEvent(std::uint32_t type)
{
    for (MessageType event : kInternalEvents)
        if (static_cast<std::uint32_t>(MessageTypeCode(event)) == type)
            return true;
    // False means only that the code is not listed; it does not say that a class exists for it.
    // That is decided by the lookup in CreateMessage.
    return false;
}
