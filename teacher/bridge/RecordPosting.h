// Hand-over of a heap record to the main window or to a worker thread: the
// record belongs to the receiver once the post succeeded and is freed here
// when it failed, so it is freed exactly once either way.
#pragma once

#include <memory>

#include "common/ThreadBase.h"
#include "teacher/bridge/IMainWindowPoster.h"

template <class Record>
void DeleteRecord(LPARAM lParam)
{
    delete reinterpret_cast<Record*>(lParam);
}

// Posts `record` to the main window. On success the record is the
// receiver's; otherwise it is freed here. False when not posted (also
// without a poster).
template <class Record>
bool PostRecord(IMainWindowPoster* poster, UINT message, std::unique_ptr<Record> record)
{
    if (!poster || !record)
        return false;
    if (!poster->Post(message, 0, reinterpret_cast<LPARAM>(record.get()), &DeleteRecord<Record>))
        return false;
    record.release();
    return true;
}

// Posts `record` to the worker thread of `thread` with `tries` tries; freed
// here when no try succeeded or the message went to ProcessMsgWhenStopped.
template <class Record>
bool PostRecordToThread(CThreadBase& thread, UINT message, std::unique_ptr<Record> record,
                        unsigned int tries = kThreadMsgTries)
{
    if (!record)
        return false;
    if (!thread.PostThreadMsg(message, 0, reinterpret_cast<LPARAM>(record.get()), tries))
        return false;
    record.release();
    return true;
}
