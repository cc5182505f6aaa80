// The one document of the teacher's main window: the open classroom's id,
// every computer the discovery reported (with whether it is already a student
// of the open classroom) and the class state the bridge last reported. It
// owns no classroom data: classrooms and students live in the command library
// and are reached through the classroom manager. Every change goes to the
// views as an update hint (TeacherUpdateHints.h). GUI thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Document.h"
#include "teacher/bridge/ComputerInfo.h"
#include "teacher/bridge/StudentInfo.h"
#include "teacher/ui/TeacherUpdateHints.h"

class COrvelTeacherDoc : public orvel::ui::Document {
public:
    // String ids of the start-up messages the main frame shows.
    static constexpr int kNoDefaultClassroomMessage = 141;
    static constexpr int kNoClassroomDefinedMessage = 153;
    // The default classroom's file did not load (%1: the file).
    static constexpr int kUnreadableDefaultClassroomMessage = 42120;
    // The question asked before another classroom replaces a started one.
    static constexpr unsigned kSwitchStartedClassroomQuestion = 197;
    // The branded strings the title begins with.
    static constexpr unsigned kTitleProductName = 666;
    static constexpr unsigned kTitleProductEdition = 667;

    COrvelTeacherDoc();
    ~COrvelTeacherDoc() override;

    std::wstring GetClassroomId() const { return m_strClassroomId; }
    // A classroom is open: the id names a saved classroom, as it is spelt
    // there (without a classroom manager, any id counts).
    bool IsClassroomOpen();

    bool OnNewDocument() override;
    bool OnOpenDocument(const std::wstring& path) override;
    // Nothing opened is recorded as a path.
    void SetPathName(const std::wstring&) override {}

    bool OpenClassroom(const std::wstring& classroomId);
    bool TryToUpdateClassroom(const std::wstring& classroomId);
    bool SaveClassroom();

    void AddComputer(const std::shared_ptr<CComputerInfo>& computer);
    void GetComputersNotInClassroom(std::list<std::shared_ptr<CComputerInfo>>& computers) const;
    void RefreshComputersState();

    bool IsStudentAdded(const std::wstring& machineName, bool& added);
    bool AddStudent(const std::wstring& machineName, std::uint32_t address, std::wstring& studentId);
    bool GetPersistentStudents(std::list<std::shared_ptr<StudentInfo>>& students);
    // Always false; the main window hears of the change at once.
    bool SelectStudent(const std::wstring& studentId, bool selected);
    bool DismissStudents();
    bool HasSelection();

    // The saved default classroom's own id (the stored one may differ in letter case).
    bool GetDefaultClassroomId(std::wstring& classroomId);
    bool IsAnyClassroomDefined();
    bool IsValidClassroom(const std::wstring& classroomId);
    // The saved classroom's own id for `classroomId` in any letter case;
    // empty when no saved classroom has it.
    std::wstring SavedClassroomId(const std::wstring& classroomId);
    void SetClassroomId(const std::wstring& classroomId);
    void UpdateTitle();

    // The frame reads the pending start-up message (0 none) and writes the class state.
    int m_nStartupMessageId = 0;
    // Its insert, when it has one.
    std::wstring m_strStartupMessageInsert;
    int m_nClassroomState = eStopped;

private:
    std::wstring m_strClassroomId;
    std::map<std::uint32_t, std::shared_ptr<CComputerInfo>> m_mapComputers;
};
