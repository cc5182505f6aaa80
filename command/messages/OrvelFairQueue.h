// A store for COrvelBaseQueue that serves its sources in turn. Every item is
// put in a lane by the owner's classifier (one lane per source), and every
// lane belongs to a group (the computer a source speaks from; by default a
// lane is a group of its own). The worker serves the groups round robin and,
// within a group, its lanes round robin, one item a turn: a source that sends
// a thousand items, or a computer that opens a thousand sources, delays
// another group's one item by the item being handled at most. A lane or group
// just served takes its next turn behind those that got something while its
// item was handled. Within a lane items keep their push order, and the
// classifier tells for each item how it may wait:
//   eReplace  at most one item of its kind waits in the lane: a newer one
//             removes the waiting one and waits at the lane's tail (newest
//             wins, and what was sent last is handled last). A kept item
//             between them is a fence: what comes after it never removes
//             what came before it.
//   eOpen     like eReplace, for an item that what follows it in the lane
//             depends on (a source's join): the first one waiting since the
//             last kept item keeps its place while anything waits behind it,
//             so at most two wait, the first and the newest.
//   eClose    kept, never refused; it undoes what the lane's eOpen items did
//             (a source's leave). A close with no open between it and a
//             close still waiting would undo nothing and is merged into that
//             one. An open that arrives behind two waiting closes with only
//             replaceable items between them supersedes those items and the
//             later close: what they did is undone before the new open
//             anyway. So a source that leaves and joins again and again keeps
//             a few items waiting, and the end state is its last word.
//   eBounded  at most `bound` such items wait in the lane; one more is refused
//             (Push returns false).
//   eKeep     always kept, never refused nor replaced (the owner's own
//             traffic).
//   eUrgent   kept, and served before every lane, in push order (changes of
//             state that what is pushed after them must find in force).
// A group's waiting items are bounded in bytes too (the classifier tells each
// item's size): past `groupBytes` an eBounded item, a new eReplace or eOpen
// item, or a replacement that grows, is refused like one over the item bound;
// a group with nothing waiting takes any one item, and kept items and closes
// are never refused.
// A lane's group is the one its placement names when the lane gets something
// to wait after having had nothing; it stays while anything of the lane waits.
// Replaced and refused items are counted per lane and reported once a period
// (a minute) per lane with their counts, not once per item; counting starts
// with the first one, the report follows at the first push or take a period
// later, and a stop reports what is still counted.
//
// The store runs under the queue's mutex: the classifier must not call into
// the queue. The reporter is called through TakeReports once the queue has
// released its mutex, so a report holds up no producer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "command/messages/OrvelBaseQueue.h"

struct COrvelFairPlacement {
    enum Rule { eBounded, eKeep, eReplace, eUrgent, eOpen, eClose };
    std::uint32_t nLane = 0;
    Rule eRule = eBounded;
    std::uint64_t nKind = 0;  // eReplace, eOpen: which of the lane's slots
    // The lane's group, below kOwnGroup; kOwnGroup: a group of the lane alone.
    std::uint64_t nGroup = kOwnGroup;
    std::size_t nBytes = 0;  // what the item holds while it waits
    static constexpr std::uint64_t kOwnGroup = std::uint64_t(1) << 63;
};

template <typename T>
class COrvelFairStore {
public:
    using Dropped = std::vector<std::shared_ptr<T>>;
    using Clock = std::chrono::steady_clock;
    using Classifier = std::function<COrvelFairPlacement(const T&)>;
    using NowFn = std::function<Clock::time_point()>;
    // Lane, items replaced and items refused since counting began.
    using Reporter = std::function<void(std::uint32_t, std::uint64_t, std::uint64_t)>;

    static constexpr std::size_t kDefaultBound = 256;
    static constexpr std::size_t kNoByteBound = std::numeric_limits<std::size_t>::max();
    static constexpr std::chrono::seconds kReportPeriod{60};

    // The counts due, taken out under the queue's mutex and delivered to the
    // reporter after it.
    class Reports {
    public:
        void Deliver() const
        {
            if (m_fnReport)
                for (const auto& [lane, replaced, refused] : m_counts)
                    m_fnReport(lane, replaced, refused);
        }

    private:
        friend class COrvelFairStore;
        Reporter m_fnReport;
        std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> m_counts;
    };

    explicit COrvelFairStore(Classifier fnClassify, Reporter fnReport = {}, std::size_t bound = kDefaultBound,
                             NowFn fnNow = {}, std::size_t groupBytes = kNoByteBound)
        : m_fnClassify(std::move(fnClassify)),
          m_fnReport(std::move(fnReport)),
          m_nBound(bound),
          m_nGroupBytes(groupBytes),
          m_fnNow(fnNow ? std::move(fnNow) : NowFn([] { return Clock::now(); }))
    {
    }

    bool Add(const std::shared_ptr<T>& spItem)
    {
        ReportDue();
        const COrvelFairPlacement placement = spItem ? m_fnClassify(*spItem) : COrvelFairPlacement{};
        if (placement.eRule == COrvelFairPlacement::eUrgent) {
            m_urgent.push_back(spItem);
            return true;
        }
        const std::uint32_t id = placement.nLane;
        Lane& lane = m_lanes[id];
        if (!lane.bReady)
            lane.nGroup = placement.nGroup < COrvelFairPlacement::kOwnGroup ? placement.nGroup
                                                                            : COrvelFairPlacement::kOwnGroup | id;
        Entry entry{spItem, placement.eRule, placement.nKind, placement.nBytes};
        switch (placement.eRule) {
        case COrvelFairPlacement::eReplace:
        case COrvelFairPlacement::eOpen: return Replace(id, lane, std::move(entry));
        case COrvelFairPlacement::eBounded:
            if (lane.nBounded >= m_nBound || !Fits(lane, entry.nBytes, 0, 0))
                return Refuse(id, lane);
            ++lane.nBounded;
            lane.bPlain = false;
            Append(id, lane, std::move(entry));
            return true;
        case COrvelFairPlacement::eClose:
            if (lane.lastClose && !lane.bOpened) {
                ++lane.nReplaced;
                StartCounting(id, lane);
                return true;
            }
            lane.prevClose = lane.lastClose;
            lane.bPlainBetween = lane.bPlain;
            lane.lastClose = Append(id, lane, std::move(entry));
            EndSegment(lane);
            return true;
        case COrvelFairPlacement::eKeep:
        case COrvelFairPlacement::eUrgent:
            // What a close undoes may not reach across another kept item.
            lane.prevClose.reset();
            lane.lastClose.reset();
            Append(id, lane, std::move(entry));
            EndSegment(lane);
            return true;
        }
        return false;
    }

    bool Empty() const
    {
        if (!m_ring.empty() || !m_urgent.empty())
            return false;
        if (!m_bServing)
            return true;
        const auto lane = m_lanes.find(m_nServing);
        if (lane != m_lanes.end() && !lane->second.items.empty())
            return false;
        const auto group = m_groups.find(m_nServingGroup);
        return group == m_groups.end() || group->second.lanes.empty();
    }

    std::shared_ptr<T> Take()
    {
        ReportDue();
        RequeueServed();
        if (!m_urgent.empty()) {
            auto spItem = std::move(m_urgent.front());
            m_urgent.pop_front();
            return spItem;
        }
        const std::uint64_t groupId = m_ring.front();
        m_ring.pop_front();
        Group& group = m_groups[groupId];
        const std::uint32_t id = group.lanes.front();
        group.lanes.pop_front();
        Lane& lane = m_lanes[id];
        const auto first = lane.items.begin();
        if (first->eRule == COrvelFairPlacement::eBounded)
            --lane.nBounded;
        if (lane.prevClose == first)
            lane.prevClose.reset();
        if (lane.lastClose == first)
            lane.lastClose.reset();
        ForgetSlot(lane, first);
        auto spItem = std::move(first->spItem);
        group.nBytes -= first->nBytes;
        --group.nItems;
        lane.items.erase(first);
        // The lane and its group stay marked ready while the item is handled;
        // their turns come again behind whatever arrived meanwhile (see
        // RequeueServed).
        m_bServing = true;
        m_nServing = id;
        m_nServingGroup = groupId;
        return spItem;
    }

    Dropped TakeAll()
    {
        Dropped dropped(std::make_move_iterator(m_urgent.begin()), std::make_move_iterator(m_urgent.end()));
        m_urgent.clear();
        for (auto& [id, lane] : m_lanes) {
            if (lane.bCounting)
                Report(id, lane);
            for (auto& entry : lane.items)
                dropped.push_back(std::move(entry.spItem));
        }
        m_lanes.clear();
        m_groups.clear();
        m_ring.clear();
        m_due.clear();
        m_bServing = false;
        return dropped;
    }

    Reports TakeReports()
    {
        Reports reports;
        if (m_pending.empty())
            return reports;
        reports.m_counts.swap(m_pending);
        reports.m_fnReport = m_fnReport;
        return reports;
    }

private:
    struct Entry {
        std::shared_ptr<T> spItem;
        COrvelFairPlacement::Rule eRule = COrvelFairPlacement::eBounded;
        std::uint64_t nKind = 0;
        std::size_t nBytes = 0;
        bool bFirst = false;  // eOpen: the first of its kind since the last kept item
    };
    using Items = std::list<Entry>;
    using Position = typename Items::iterator;
    struct Lane {
        Items items;
        // The replaceable items waiting since the last kept one, by kind.
        std::vector<std::pair<std::uint64_t, Position>> slots;
        // Since the last kept item: whether an eOpen waits, and whether only
        // replaceable items wait.
        bool bOpened = false;
        bool bPlain = true;
        // The newest waiting close and the one before it, with no other kept
        // item after them, and whether only replaceable items wait between
        // the two.
        std::optional<Position> lastClose;
        std::optional<Position> prevClose;
        bool bPlainBetween = false;
        std::size_t nBounded = 0;
        bool bReady = false;  // in its group's ring, or being served
        std::uint64_t nGroup = 0;
        bool bCounting = false;
        std::uint64_t nReplaced = 0;
        std::uint64_t nRefused = 0;
    };
    struct Group {
        std::deque<std::uint32_t> lanes;  // its lanes with something waiting, in turn
        bool bReady = false;              // in the ring, or being served
        std::size_t nItems = 0;           // waiting in its lanes
        std::size_t nBytes = 0;
    };

    bool Replace(std::uint32_t id, Lane& lane, Entry entry)
    {
        const bool open = entry.eRule == COrvelFairPlacement::eOpen;
        const std::optional<Position> slot = FindSlot(lane, entry.nKind);
        const bool waiting = slot.has_value();
        const Position old = waiting ? *slot : lane.items.end();
        // A first open that something waits behind stays: that something
        // depends on it.
        const bool replaces = waiting && !(open && old->bFirst && std::next(old) != lane.items.end());
        if (!Fits(lane, entry.nBytes, replaces ? old->nBytes : 0, replaces ? 1 : 0))
            return Refuse(id, lane);
        if (open)
            Supersede(id, lane);
        entry.bFirst = open && (!waiting || (replaces && old->bFirst));
        if (waiting)
            ForgetSlot(lane, old);
        if (replaces) {
            Remove(lane, old);
            ++lane.nReplaced;
            StartCounting(id, lane);
        }
        const std::uint64_t kind = entry.nKind;
        lane.slots.emplace_back(kind, Append(id, lane, std::move(entry)));
        lane.bOpened = lane.bOpened || open;
        return true;
    }

    // An open behind two waiting closes with only replaceable items between
    // them: those items and the later close go, the earlier close undoes what
    // they would have left.
    void Supersede(std::uint32_t id, Lane& lane)
    {
        if (!lane.prevClose || !lane.lastClose || !lane.bPlainBetween)
            return;
        const Position end = std::next(*lane.lastClose);
        for (Position it = std::next(*lane.prevClose); it != end;) {
            const Position next = std::next(it);
            Remove(lane, it);
            ++lane.nReplaced;
            it = next;
        }
        StartCounting(id, lane);
        lane.lastClose = lane.prevClose;
        lane.prevClose.reset();
    }

    // Whether the lane's group takes `bytes` more once `freedItems` items of
    // `freedBytes` have gone from it: a group with nothing else waiting takes
    // any item, and an item takes the place of a larger one.
    bool Fits(const Lane& lane, std::size_t bytes, std::size_t freedBytes, std::size_t freedItems) const
    {
        const auto it = m_groups.find(lane.nGroup);
        if (it == m_groups.end())
            return true;
        const Group& group = it->second;
        if (group.nItems == freedItems || bytes <= freedBytes)
            return true;
        const std::size_t remaining = group.nBytes - freedBytes;
        return remaining <= m_nGroupBytes && bytes <= m_nGroupBytes - remaining;
    }

    bool Refuse(std::uint32_t id, Lane& lane)
    {
        ++lane.nRefused;
        StartCounting(id, lane);
        return false;
    }

    Position Append(std::uint32_t id, Lane& lane, Entry entry)
    {
        Group& group = m_groups[lane.nGroup];
        if (!lane.bReady) {
            lane.bReady = true;
            group.lanes.push_back(id);
            if (!group.bReady) {
                group.bReady = true;
                m_ring.push_back(lane.nGroup);
            }
        }
        group.nBytes += entry.nBytes;
        ++group.nItems;
        return lane.items.insert(lane.items.end(), std::move(entry));
    }

    void Remove(Lane& lane, Position position)
    {
        Group& group = m_groups[lane.nGroup];
        group.nBytes -= position->nBytes;
        --group.nItems;
        if (position->eRule == COrvelFairPlacement::eBounded)
            --lane.nBounded;
        ForgetSlot(lane, position);
        lane.items.erase(position);
    }

    static std::optional<Position> FindSlot(const Lane& lane, std::uint64_t kind)
    {
        for (const auto& [slotKind, position] : lane.slots)
            if (slotKind == kind)
                return position;
        return std::nullopt;
    }

    static void ForgetSlot(Lane& lane, Position position)
    {
        for (auto it = lane.slots.begin(); it != lane.slots.end(); ++it)
            if (it->second == position) {
                lane.slots.erase(it);
                return;
            }
    }

    // A kept item ends what may be replaced.
    static void EndSegment(Lane& lane)
    {
        lane.slots.clear();
        lane.bOpened = false;
        lane.bPlain = true;
    }

    // The lane whose item was taken last goes behind its group's lanes that
    // got something while that item was handled, and the group behind the
    // groups that did; each goes when it has nothing left.
    void RequeueServed()
    {
        if (!m_bServing)
            return;
        m_bServing = false;
        const auto group = m_groups.find(m_nServingGroup);
        if (group == m_groups.end())
            return;
        const auto it = m_lanes.find(m_nServing);
        if (it != m_lanes.end()) {
            Lane& lane = it->second;
            if (!lane.items.empty())
                group->second.lanes.push_back(m_nServing);
            else if (lane.bCounting)
                lane.bReady = false;
            else
                m_lanes.erase(it);
        }
        if (!group->second.lanes.empty())
            m_ring.push_back(m_nServingGroup);
        else
            m_groups.erase(group);
    }

    void StartCounting(std::uint32_t id, Lane& lane)
    {
        if (lane.bCounting)
            return;
        lane.bCounting = true;
        m_due.emplace_back(m_fnNow() + kReportPeriod, id);
    }

    void Report(std::uint32_t id, Lane& lane)
    {
        lane.bCounting = false;
        const auto replaced = std::exchange(lane.nReplaced, 0);
        const auto refused = std::exchange(lane.nRefused, 0);
        if (m_fnReport)
            m_pending.emplace_back(id, replaced, refused);
    }

    // Reports the lanes whose period is over; a lane left with nothing to do
    // goes. The clock is read only while something is counted.
    void ReportDue()
    {
        if (m_due.empty())
            return;
        const auto now = m_fnNow();
        while (!m_due.empty() && m_due.front().first <= now) {
            const std::uint32_t id = m_due.front().second;
            m_due.pop_front();
            auto it = m_lanes.find(id);
            if (it == m_lanes.end() || !it->second.bCounting)
                continue;
            Report(id, it->second);
            if (!it->second.bReady)
                m_lanes.erase(it);
        }
    }

    const Classifier m_fnClassify;
    const Reporter m_fnReport;
    const std::size_t m_nBound;
    const std::size_t m_nGroupBytes;
    const NowFn m_fnNow;
    std::unordered_map<std::uint32_t, Lane> m_lanes;
    std::unordered_map<std::uint64_t, Group> m_groups;
    std::deque<std::shared_ptr<T>> m_urgent;
    std::deque<std::uint64_t> m_ring;  // the groups with something waiting, in turn
    bool m_bServing = false;           // the item taken last came from m_nServing of m_nServingGroup
    std::uint32_t m_nServing = 0;
    std::uint64_t m_nServingGroup = 0;
    std::deque<std::pair<Clock::time_point, std::uint32_t>> m_due;  // report times, in order
    std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> m_pending;  // reports not yet handed out
};

template <typename T>
using COrvelFairQueue = COrvelBaseQueue<T, COrvelFairStore<T>>;
