// Hand-over of a heap record to the main window or to a worker thread. To
// the main window a record goes as an owned payload of the window layer,
// freed exactly once on every road; to a worker thread it goes as a thread
// message and is freed here when the post fails. What a student may send
// faster than the window takes it goes through newest-wins slots instead:
// the message then carries the student's ticket, and the handler takes the
// newest record through it.
#pragma once

#include <memory>
#include <string>

#include "common/NewestWinsSlots.h"
#include "common/ThreadBase.h"
#include "teacher/bridge/IMainWindowPoster.h"

// A payload from which a handler takes a record of one type.
template <class Record>
class RecordSource : public orvel::ui::IPayload {
public:
    virtual std::unique_ptr<Record> Take() = 0;
    // Taken, there was nothing: the producer withdrew what waited.
    virtual bool Withdrawn() const { return false; }
};

// A record as the payload of a window message.
template <class Record>
class RecordPayload final : public RecordSource<Record> {
public:
    explicit RecordPayload(std::unique_ptr<Record> record) : m_spRecord(std::move(record)) {}
    std::unique_ptr<Record> Take() override { return std::move(m_spRecord); }

private:
    std::unique_ptr<Record> m_spRecord;
};

// A student's ticket as the payload of a window message: the handler takes
// the newest record waiting for that student. Freed untaken, it frees the
// record waiting.
template <class Record>
class NewestRecordPayload final : public RecordSource<Record> {
public:
    using Ticket = typename orvel::CNewestWinsSlots<Record>::Ticket;
    explicit NewestRecordPayload(std::unique_ptr<Ticket> ticket) : m_spTicket(std::move(ticket)) {}
    std::unique_ptr<Record> Take() override { return m_spTicket ? m_spTicket->Take() : nullptr; }
    bool Withdrawn() const override { return m_spTicket && m_spTicket->Withdrawn(); }

private:
    std::unique_ptr<Ticket> m_spTicket;
};

// The record a handler receives with its message; null (and the payload left
// as it is) when the payload holds no record of that type. `withdrawn`, when
// given, tells whether a null record is one the producer withdrew (nothing
// to do, and nothing wrong).
template <class Record>
std::unique_ptr<Record> TakeRecord(std::unique_ptr<orvel::ui::IPayload>& payload, bool* withdrawn = nullptr)
{
    if (withdrawn)
        *withdrawn = false;
    auto* holder = dynamic_cast<RecordSource<Record>*>(payload.get());
    if (!holder)
        return nullptr;
    auto record = holder->Take();
    if (withdrawn)
        *withdrawn = !record && holder->Withdrawn();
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

// Puts `record` in the slot of `key`; when nothing of that key was waiting,
// posts the key's ticket to the main window. False only when a post was
// refused (the record is freed then); a record that replaced a waiting one
// is on its way with that one's ticket.
template <class Record>
bool PostNewestRecord(IMainWindowPoster* poster, UINT message, orvel::CNewestWinsSlots<Record>& newest,
                      const std::wstring& key, std::unique_ptr<Record> record)
{
    if (!poster || !record)
        return false;
    auto ticket = newest.Offer(key, std::move(record));
    if (!ticket)
        return true;
    return poster->Post(message, 0, std::make_unique<NewestRecordPayload<Record>>(std::move(ticket)));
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
