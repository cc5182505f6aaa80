// The window and thread messages through which the bridge hands its records
// to the user interface: values of the application's message enumeration.
#pragma once

#include "platform/base/WindowMessages.h"
#include "uikit/mfcext/OrvelAppMessages.h"

namespace orvel::bridge {

constexpr UINT kMsgClassroomState = WM_ORVEL_CLASSROOM_STATE;    // wParam: ClassroomState
constexpr UINT kMsgComputerFound = WM_ORVEL_COMPUTER_FOUND;      // payload: CComputerInfo
constexpr UINT kMsgThumbnail = WM_ORVEL_THUMBNAIL;               // payload: ThumbnailInfo
constexpr UINT kMsgLiveViewFrame = WM_ORVEL_LIVE_VIEW_FRAME;     // thread message; lParam: LiveViewImageInfo*
constexpr UINT kMsgStudentJoined = WM_ORVEL_STUDENT_JOINED;      // payload: StudentInfo
constexpr UINT kMsgStudentLeft = WM_ORVEL_STUDENT_LEFT;          // payload: StudentInfo
constexpr UINT kMsgNicknameUpdated = WM_ORVEL_NICKNAME_UPDATED;  // payload: StudentInfo

}  // namespace orvel::bridge
