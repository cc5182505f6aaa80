// The update hints through which the classroom document tells its views of
// every change, the objects that travel with some of them, and the window
// messages between the views, the splitter and the main frame. A hint object
// is built on the sender's stack for one UpdateAllViews call; a view copies
// what it keeps and never stores the object.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/ui/Document.h"
#include "platform/ui/UiTypes.h"
#include "command/ITeacherClassroomEvents.h"
#include "teacher/bridge/StudentInfo.h"

class COrvelMemoryBuffer;

enum UpdateHint : long {
    eInitialUpdate = 0,
    eClassroomOpened = 1,
    eClassroomSaved = 2,
    eComputerAddedByName = 3,
    eComputerDiscovered = 4,
    eStudentsDismissed = 5,
    eThumbnailReceived = 6,
    eStudentJoined = 7,
    eStudentLeft = 8,
    eZoomChanged = 9,
    eClassroomStateChanged = 10,
    eNicknameUpdated = 11,
};

// The class states the bridge reports, as the document keeps them.
constexpr int eStarted = int(ClassroomState::Started);
constexpr int eStarting = int(ClassroomState::Starting);
constexpr int eStopped = int(ClassroomState::Stopped);
constexpr int eStopping = int(ClassroomState::Stopping);

class CUpdateHintComputerInfo : public orvel::ui::HintObject {
public:
    CUpdateHintComputerInfo(std::wstring name, std::uint32_t address)
        : m_strName(std::move(name)), m_dwIPAddress(address)
    {
    }
    std::wstring m_strName;
    std::uint32_t m_dwIPAddress = 0;
};

class CUpdateHintStudentInfo : public orvel::ui::HintObject {
public:
    explicit CUpdateHintStudentInfo(const StudentInfo& info)
        : m_strStudentId(info.m_strStudentId),
          m_strMachineName(info.m_strMachineName),
          m_strNickname(info.m_strNickname),
          m_dwIPAddress(info.m_dwIPAddress),
          m_bPersistent(info.m_bPersistent)
    {
    }
    std::wstring m_strStudentId;
    std::wstring m_strMachineName;
    std::wstring m_strNickname;
    std::uint32_t m_dwIPAddress = 0;
    int m_bPersistent = 0;
};

class CUpdateHintThumbnailInfo : public orvel::ui::HintObject {
public:
    CUpdateHintThumbnailInfo(std::wstring studentId, std::shared_ptr<COrvelMemoryBuffer> buffer,
                             std::uint32_t computer = 0)
        : m_strStudentId(std::move(studentId)), m_spImageBuffer(std::move(buffer)), m_nComputer(computer)
    {
    }
    std::wstring m_strStudentId;
    std::shared_ptr<COrvelMemoryBuffer> m_spImageBuffer;
    std::uint32_t m_nComputer = 0;  // where the picture came from
};

class CUpdateHintSelectedStudents : public orvel::ui::HintObject {
public:
    std::list<std::wstring> m_listStudentIds;
};

namespace orvel::teacher {

// Messages of the panes, sent synchronously unless said otherwise.
constexpr unsigned kWmTextRangeClicked = ui::kWmApp + 7;      // wParam: the text control's id
constexpr unsigned kWmPaneVisibility = ui::kWmApp + 28;       // posted by the frame: wParam 0 hidden, 1 shown
constexpr unsigned kWmStudentSelection = ui::kWmApp + 29;     // to the main window: the selection changed

}  // namespace orvel::teacher
