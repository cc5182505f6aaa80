// Values that travel with every socket: its state, the transport's own error
// codes, and the byte vector that frames and datagrams are read into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the teacher made of a session connection, for the door: the session
// sent its join (it is joining), the teacher took it as a student, or the
// teacher refused or dismissed it (sent it away); or, before its join, the
// teacher granted it a step of its enrolment (its user id, its own channel).
enum class DoorMark : int { eJoining, eJoined, eSentAway, eStep };

enum class SocketState : int {
    eOpen = 0,        // a UDP socket is open and bound
    eConnecting = 1,  // a TCP connect is under way
    eConnected = 2,   // a TCP connection is established (connected or accepted)
    eClosing = 3,     // Close was called; the close is queued
    eClosed = 4,      // closed, or never opened
};

// The code of every failure report (stored as the error code of
// COrvelEventNetworkError). Values are fixed: peers and logs rely on them.
enum class ErrorCode : std::int32_t {
    eUnknown = -1,
    eSuccess = 0,
    eAccessDenied = 1,
    eAddressFamilyNotSupported = 2,
    eAddressInUse = 3,
    eAlreadyConnected = 4,
    eAlreadyStarted = 5,
    eBrokenPipe = 6,
    eConnectionAborted = 7,
    eConnectionRefused = 8,
    eConnectionReset = 9,
    eBadDescriptor = 10,
    eFault = 11,
    eHostUnreachable = 12,
    eInProgress = 13,
    eInterrupted = 14,
    eInvalidArgument = 15,
    eMessageSize = 16,
    eNameTooLong = 17,
    eNetworkDown = 18,
    eNetworkReset = 19,
    eNetworkUnreachable = 20,
    eNoDescriptors = 21,
    eNoBufferSpace = 22,
    eNoMemory = 23,
    eNoPermission = 24,
    eNoProtocolOption = 25,
    eNoSuchDevice = 26,
    eNotConnected = 27,
    eNotSocket = 28,
    eOperationAborted = 29,
    eOperationNotSupported = 30,
    eShutDown = 31,
    eTimedOut = 32,
    eTryAgain = 33,
    eWouldBlock = 34,
    eHostNotFound = 35,
    eHostNotFoundTryAgain = 36,
    eNoData = 37,
    eNoRecovery = 38,
    eServiceNotFound = 39,
    eSocketTypeNotSupported = 40,
    eAlreadyOpen = 41,
    eEOF = 42,
    eNotFound = 43,
    eFDSetFailure = 44,
    eLocalConnectionAborted = 45,
};

// "ErrorCode::<name>"; "ErrorCode::Unknown" for a value outside the enumeration.
std::string ErrorCodeToString(ErrorCode code);
// "<name>"; "Unknown" for a value outside the enumeration.
std::string SocketStateToString(SocketState state);

// The bytes a TCP frame is read into (and, for UDP, the datagram vector).
// Sinks get it from its start; its size is what is allocated, not what was
// read: the byte count of each callback says that.
using COrvelAsioReadBuffer = std::vector<std::uint8_t>;
