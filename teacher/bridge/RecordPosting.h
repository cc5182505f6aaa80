// Hand-over of a heap record to the main window or to a worker thread. To
// the main window a record goes as an owned payload of the window layer,
// freed exactly once on every road; to a worker thread it goes as a thread
// message and is freed here when the post fails.
#pragma once

#include <memory>

#include "common/ThreadBase.h"
#include "teacher/bridge/IMainWindowPoster.h"

// A record as the payload of a window message.
template <class Record>
class RecordPayload final : public orvel::ui::IPayload {
public:
    explicit RecordPayload(std::unique_ptr<Record> record) : m_spRecord(std::move(record)) {}
    std::unique_ptr<Record> Take() { return std::move(m_spRecord); }

private:
    std::unique_ptr<Record> m_spRecord;
};

// The record a handler receives with its message; null (and the payload left
// as it is) when the payload holds no record of that type.
template <class Record>
std::unique_ptr<Record> TakeRecord(std::unique_ptr<orvel::ui::IPayload>& payload)
{
    auto* holder = dynamic_cast<RecordPayload<Record>*>(payload.get());
    if (!holder)
        return nullptr;
    auto record = holder->Take();
    payload.reset();
    return record;
}

// Posts `record` to the main window. False when not posted (also without a
// poster); the record is freed then.
template <class Record>
bool PostRecord(IMainWindowPoster* poster, UINT message, std::unique_ptr<Record> record)
{
    if (!poster || !record)
        return false;
    return poster->Post(message, 0, std::make_unique<RecordPayload<Record>>(std::move(record)));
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
