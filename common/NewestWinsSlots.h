// A hand-over between a producer that a peer drives and a consumer that may
// fall behind (the user-interface thread, the live view's thread): per key
// (a student) at most one record waits, and a newer one replaces it, so the
// consumer always finds the newest and never works through a backlog.
//
// The producer offers each record; only when its key had nothing waiting
// does it get a ticket, which it hands to the consumer in the consumer's own
// queue. The consumer takes the key's newest record through the ticket; the
// key then waits for nothing again. A ticket that is destroyed untaken (its
// post refused, its queue dropped) frees the waiting record with it, so a
// record is freed exactly once whichever way it goes. As each key holds at
// most one ticket, the consumer's queue holds at most one per key, and one
// key's flood never stands between the consumer and another key's record.
//
// A newer record may instead be merged into the waiting one, by the merge
// the slots were made with (a record that tells part of what the waiting one
// tells). The producer may also withdraw a key's waiting record: its ticket
// then takes nothing, and the consumer knows it was withdrawn.
//
// What was replaced is counted per key and reported at most once per
// minute per key (by the clock given), never per record; slots made without
// a report count nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace orvel {

using StageClock = std::function<std::chrono::steady_clock::time_point()>;

template <class Record>
class CNewestWinsSlots final : public std::enable_shared_from_this<CNewestWinsSlots<Record>> {
public:
    // Told, outside the slots' lock, how many records of the key were
    // replaced since it was last told.
    using ReplacedReport = std::function<void(const std::wstring& key, std::uint64_t replaced)>;
    // Makes `waiting` the newest of it and `newer`; true when that counts as
    // a replacement. Runs under the slots' lock: it must not call out.
    using Merge = std::function<bool(std::unique_ptr<Record>& waiting, std::unique_ptr<Record> newer)>;

    static constexpr std::chrono::minutes kReportPeriod{1};

    // The consumer's claim on the newest record of one key.
    class Ticket {
    public:
        Ticket(std::shared_ptr<CNewestWinsSlots> owner, std::wstring key, std::uint64_t generation)
            : m_spSlots(std::move(owner)), m_strKey(std::move(key)), m_nGeneration(generation)
        {
        }
        ~Ticket()
        {
            if (!m_bTaken)
                m_spSlots->Drop(m_strKey, m_nGeneration);
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // The key's newest record; null once taken, or when it was withdrawn.
        std::unique_ptr<Record> Take()
        {
            if (m_bTaken)
                return nullptr;
            m_bTaken = true;
            auto record = m_spSlots->TakeFor(m_strKey, m_nGeneration);
            m_bWithdrawn = !record;
            return record;
        }
        // Taken, the key's record had been withdrawn: there was nothing to take.
        bool Withdrawn() const { return m_bWithdrawn; }
        const std::wstring& Key() const { return m_strKey; }

    private:
        std::shared_ptr<CNewestWinsSlots> m_spSlots;
        std::wstring m_strKey;
        std::uint64_t m_nGeneration;
        bool m_bTaken = false;
        bool m_bWithdrawn = false;
    };

    // Always held by a shared pointer: tickets keep the slots alive.
    static std::shared_ptr<CNewestWinsSlots> Create(ReplacedReport report, StageClock clock = {}, Merge merge = {})
    {
        return std::shared_ptr<CNewestWinsSlots>(
            new CNewestWinsSlots(std::move(report), std::move(clock), std::move(merge)));
    }

    void SetClock(StageClock clock)
    {
        std::lock_guard lock(m_mutex);
        m_fnClock = clock ? std::move(clock) : StageClock(&std::chrono::steady_clock::now);
    }

    // Puts `record` in the key's slot. A ticket when the key had nothing
    // waiting: the caller hands it to the consumer. Null when a waiting
    // record was replaced (the ticket on its way takes this one instead) or
    // `record` is null.
    std::unique_ptr<Ticket> Offer(const std::wstring& key, std::unique_ptr<Record> record)
    {
        if (!record)
            return nullptr;
        std::unique_ptr<Record> replaced;
        std::optional<std::uint64_t> report;
        std::unique_ptr<Ticket> ticket;
        {
            std::lock_guard lock(m_mutex);
            Slot& slot = m_slots[key];
            slot.forgotten = false;
            if (slot.ticketOut) {
                bool counted = false;
                if (!slot.record) {
                    slot.record = std::move(record);  // the one withdrawn counts for nothing
                } else if (m_fnMerge) {
                    counted = m_fnMerge(slot.record, std::move(record));
                } else {
                    replaced = std::exchange(slot.record, std::move(record));
                    counted = true;
                }
                if (counted && m_fnReport) {
                    ++slot.replaced;
                    report = DueReport(slot);
                }
            } else {
                slot.record = std::move(record);
                slot.ticketOut = true;
                ticket = std::make_unique<Ticket>(this->shared_from_this(), key, ++slot.generation);
            }
        }
        replaced.reset();
        if (report && m_fnReport)
            m_fnReport(key, *report);
        return ticket;
    }

    // Drops what waits for the key, if anything: the ticket on its way takes
    // nothing. A record offered later goes with that ticket all the same.
    void Withdraw(const std::wstring& key)
    {
        std::unique_ptr<Record> dropped;
        std::lock_guard lock(m_mutex);
        const auto it = m_slots.find(key);
        if (it != m_slots.end())
            dropped = std::move(it->second.record);
    }

    // The key is done with (its student left): what it counted is reported,
    // and its place goes once no ticket of it is out and its last report is
    // a minute old (so a key that comes and goes still reports once a
    // minute). Places of keys forgotten earlier are cleared here as well.
    void Forget(const std::wstring& key)
    {
        std::uint64_t replaced = 0;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_slots.find(key);
            if (it != m_slots.end()) {
                it->second.forgotten = true;
                replaced = std::exchange(it->second.replaced, 0);
                if (replaced)
                    it->second.lastReport = m_fnClock();
            }
            const auto now = m_fnClock();
            for (auto slot = m_slots.begin(); slot != m_slots.end();) {
                if (Gone(slot->second, now))
                    slot = m_slots.erase(slot);
                else
                    ++slot;
            }
        }
        if (replaced && m_fnReport)
            m_fnReport(key, replaced);
    }

    // Keys with a record waiting.
    std::size_t Waiting() const
    {
        std::lock_guard lock(m_mutex);
        std::size_t waiting = 0;
        for (const auto& [key, slot] : m_slots)
            waiting += slot.record ? 1 : 0;
        return waiting;
    }
    // Keys known (waiting or counting).
    std::size_t Keys() const
    {
        std::lock_guard lock(m_mutex);
        return m_slots.size();
    }

private:
    struct Slot {
        std::unique_ptr<Record> record;
        bool ticketOut = false;
        bool forgotten = false;
        std::uint64_t generation = 0;
        std::uint64_t replaced = 0;
        std::optional<std::chrono::steady_clock::time_point> lastReport;
    };

    CNewestWinsSlots(ReplacedReport report, StageClock clock, Merge merge)
        : m_fnReport(std::move(report)),
          m_fnMerge(std::move(merge)),
          m_fnClock(clock ? std::move(clock) : StageClock(&std::chrono::steady_clock::now))
    {
    }

    // The count to report now, if the key's minute is up (its first
    // replacement is reported at once).
    std::optional<std::uint64_t> DueReport(Slot& slot)
    {
        const auto now = m_fnClock();
        if (slot.lastReport && now - *slot.lastReport < kReportPeriod)
            return std::nullopt;
        slot.lastReport = now;
        return std::exchange(slot.replaced, 0);
    }

    std::unique_ptr<Record> TakeFor(const std::wstring& key, std::uint64_t generation)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_slots.find(key);
        if (it == m_slots.end() || !it->second.ticketOut || it->second.generation != generation)
            return nullptr;
        auto record = std::move(it->second.record);
        Release(it);
        return record;
    }

    void Drop(const std::wstring& key, std::uint64_t generation)
    {
        std::unique_ptr<Record> dropped;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_slots.find(key);
            if (it == m_slots.end() || !it->second.ticketOut || it->second.generation != generation)
                return;
            dropped = std::move(it->second.record);
            Release(it);
        }
    }

    // The key's ticket is back: a forgotten key may go.
    void Release(typename std::map<std::wstring, Slot>::iterator it)
    {
        it->second.ticketOut = false;
        if (Gone(it->second, m_fnClock()))
            m_slots.erase(it);
    }

    bool Gone(const Slot& slot, std::chrono::steady_clock::time_point now) const
    {
        return slot.forgotten && !slot.ticketOut && !slot.record && slot.replaced == 0 &&
               (!slot.lastReport || now - *slot.lastReport >= kReportPeriod);
    }

    const ReplacedReport m_fnReport;
    const Merge m_fnMerge;
    mutable std::mutex m_mutex;
    StageClock m_fnClock;
    std::map<std::wstring, Slot> m_slots;
};

}  // namespace orvel
