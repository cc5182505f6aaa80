// The callbacks of the library into the application. Every call but the
// Starting and Stopping state reports comes on the controller's
// classroom-queue thread, one at a time, each student's in that student's
// order and the students and the teacher's own taking turns; an
// implementation returns quickly and never blocks that thread. The
// application calls nothing through this face, but the library calls the
// operations by their position, so their order is fixed.
#pragma once

#include <cstdint>
#include <memory>

#include "command/IDemoData.h"
#include "command/IFileTransferProgressData.h"
#include "command/repository/IOrvelEntityUser.h"
#include "platform/base/OrvelExport.h"

class IDataContainer;
class IOrvelImage;
class IScreenLiveViewFrame;
class IScreenThumbnailResponseData;

class ORVEL_EXPORT ITeacherClassroomEvents {
public:
    virtual ~ITeacherClassroomEvents() = default;

    // `state` is a ClassroomState.
    virtual void OnClassroomStateChanged(int state) = 0;
    virtual void OnStudentJoin(std::shared_ptr<IOrvelEntityUser> user) = 0;
    virtual void OnStudentLeave(std::shared_ptr<IOrvelEntityUser> user) = 0;
    // The received container itself, carrying its sender's user id.
    virtual void OnDataContainer(std::shared_ptr<IDataContainer> container) = 0;
    virtual void OnDemoStart(std::shared_ptr<IDemoData> data) = 0;
    virtual void OnDemoStop() = 0;
    virtual void OnDemoChanged(std::shared_ptr<IDemoData> data) = 0;
    // The frame belongs to the application from here on. Its pixels are
    // copied from the presenter's screen when it is first looked at (a frame
    // dropped unread costs no copy), as that screen stands then; looked at
    // after the presenter's screen took a new geometry, it is empty.
    virtual void OnDemoUpdateFrame(std::unique_ptr<IOrvelImage> frame) = 0;
    virtual void OnDemoMoveCursor(std::uint16_t x, std::uint16_t y) = 0;
    // A showcase the teacher receives has started.
    virtual void OnGeneralEvent() = 0;
    virtual void OnFileTransferProgress(std::shared_ptr<IFileTransferProgressData> progress) = 0;
    // The received thumbnail, carrying the student's user id.
    virtual void OnThumbnailReceived(std::shared_ptr<IScreenThumbnailResponseData> thumbnail) = 0;
    // Two slots the library never calls; they keep the positions of the
    // operations behind them.
    virtual void OnReserved1() {}
    virtual void OnReserved2() {}
    virtual void OnLiveViewReceived(std::shared_ptr<IScreenLiveViewFrame> frame) = 0;
};

// The values of OnClassroomStateChanged.
enum class ClassroomState : int {
    Started = 0,
    Starting = 1,
    Stopped = 2,
    Stopping = 3,
};

// The kinds of data container exchanged with the students.
enum DataContainerKind : std::uint16_t {
    eDataContainerNickname = 1,  // student to teacher: UTF-16 units, no terminator
    eDataContainerPushLink = 2,  // teacher to students: UTF-16 units, no terminator
};
