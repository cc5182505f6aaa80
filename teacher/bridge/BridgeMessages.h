// The window and thread messages through which the bridge hands its records
// to the user interface. Values of the application's message enumeration,
// counted from WM_APP.
#pragma once

#include "platform/thread/OrvelThreadQueue.h"

namespace orvel::bridge {

constexpr UINT kMsgClassroomState = orvel::platform::kWmApp + 26;     // wParam: ClassroomState
constexpr UINT kMsgComputerFound = orvel::platform::kWmApp + 27;      // lParam: CComputerInfo*
constexpr UINT kMsgThumbnail = orvel::platform::kWmApp + 30;          // lParam: ThumbnailInfo*
constexpr UINT kMsgLiveViewFrame = orvel::platform::kWmApp + 31;      // thread message; lParam: LiveViewImageInfo*
constexpr UINT kMsgStudentJoined = orvel::platform::kWmApp + 33;      // lParam: StudentInfo*
constexpr UINT kMsgStudentLeft = orvel::platform::kWmApp + 34;        // lParam: StudentInfo*
constexpr UINT kMsgNicknameUpdated = orvel::platform::kWmApp + 38;    // lParam: StudentInfo*

}  // namespace orvel::bridge
