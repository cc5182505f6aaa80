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
//   eBounded  at most `bound` such items of one group wait in the lane; one
//             more is refused (Push returns false).
//   eKeep     always kept, never refused nor replaced (the owner's own
//             traffic).
//   eUrgent   kept, and served before every lane, in push order (changes of
//             state that what is pushed after them must find in force).
// A group's waiting items are bounded in bytes too (the classifier tells each
// item's size): past `groupBytes` an eBounded item, a new eReplace or eOpen
// item, or a replacement that grows, is refused like one over the item bound;
// a group with nothing waiting takes any one item, and kept items and closes
// are never refused.
// A lane id may pass from one source to another (the owner's ids are given
// again once let go) while the first one's items still wait. So every item
// is judged against, and charged to, the group its own placement names, not
// the group whose turns its lane takes: what one computer left waiting never
// makes another computer's item refused, and a group's charges stay with it
// until its items are handed out, wherever their lanes went. A replacement
// of an item charged to another group frees nothing of the new one's group.
// A lane takes the turns of the group its placement names when it gets
// something to wait after having had nothing, and keeps them while anything
// of it waits, but for an eOpen of another group: the new source has said
// who it is, and its lane goes to that group's turns, keeping its one order
// (what the previous source left, its close first, is still handled before
// the open), so the newcomer does not wait in the round robin of the group
// the previous source flooded.
// Replaced and refused items are counted per lane and reported once a period
// (a minute) per lane with their counts, not once per item; counting starts
// with the first one, the report follows at the first push or take a period
// later, and a stop reports what is still counted.
//
// The store runs under the queue's mutex: the classifier and the admitted
// hook must not call into the queue. The hook is told each item the store
// took (and where it was placed), so that an owner that learns from what is
// pushed (a join tells where a source is) learns nothing from what was
// refused. The reporter is called through TakeReports once the queue has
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
    // The item's group, below kOwnGroup; kOwnGroup: a group of the lane alone.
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
    // An item the store took, with its placement.
    using Admitted = std::function<void(const T&, const COrvelFairPlacement&)>;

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
                             NowFn fnNow = {}, std::size_t groupBytes = kNoByteBound, Admitted fnAdmitted = {})
        : m_fnClassify(std::move(fnClassify)),
          m_fnReport(std::move(fnReport)),
          m_fnAdmitted(std::move(fnAdmitted)),
          m_nBound(bound),
          m_nGroupBytes(groupBytes),
          m_fnNow(fnNow ? std::move(fnNow) : NowFn([] { return Clock::now(); }))
    {
    }

    bool Add(const std::shared_ptr<T>& spItem)
    {
        ReportDue();
        const COrvelFairPlacement placement = spItem ? m_fnClassify(*spItem) : COrvelFairPlacement{};
        if (!Place(spItem, placement))
            return false;
        if (m_fnAdmitted && spItem)
            m_fnAdmitted(*spItem, placement);
        return true;
    }

    bool Empty() const { return m_urgent.empty() && m_nWaiting == 0; }

    std::shared_ptr<T> Take()
    {
        ReportDue();
        RequeueServed();
        if (!m_urgent.empty()) {
            auto spItem = std::move(m_urgent.front());
            m_urgent.pop_front();
            return spItem;
        }
        std::uint64_t groupId = 0;
        Group* group = nullptr;
        while (!group) {
            groupId = m_ring.front();
            m_ring.pop_front();
            const auto it = m_groups.find(groupId);
            if (!it->second.lanes.empty()) {
                group = &it->second;
            } else {
                // Its lanes all went to other groups' turns.
                it->second.bTurns = false;
                ForgetIfIdle(it);
            }
        }
        const std::uint32_t id = group->lanes.front();
        m_served.splice(m_served.end(), group->lanes, group->lanes.begin());
        Lane& lane = m_lanes[id];
        const auto first = lane.items.begin();
        if (lane.prevClose == first)
            lane.prevClose.reset();
        if (lane.lastClose == first)
            lane.lastClose.reset();
        auto spItem = std::move(first->spItem);
        Remove(lane, first);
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
        m_served.clear();
        m_nWaiting = 0;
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
        std::uint64_t nGroup = 0;  // charged with the item while it waits
        bool bFirst = false;       // eOpen: the first of its kind since the last kept item
    };
    using Items = std::list<Entry>;
    using Position = typename Items::iterator;
    using LaneIds = std::list<std::uint32_t>;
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
        // Waiting eBounded items by the group they are charged to; rarely
        // more than one group.
        std::vector<std::pair<std::uint64_t, std::size_t>> bounded;
        bool bReady = false;              // in its group's turns, or being served
        std::uint64_t nGroup = 0;         // whose turns it takes
        typename LaneIds::iterator turn;  // its place in them (in m_served while served)
        bool bCounting = false;
        std::uint64_t nReplaced = 0;
        std::uint64_t nRefused = 0;
    };
    // A group is kept while it takes turns or has something charged to it:
    // its charges do not go with its turns when its lanes go to other
    // groups, and a group all of whose lanes went keeps its place in the
    // ring until its turn passes it by.
    struct Group {
        LaneIds lanes;           // its lanes with something waiting, in turn
        bool bTurns = false;     // in the ring, or being served
        std::size_t nItems = 0;  // waiting charged to it, wherever their lanes take turns
        std::size_t nBytes = 0;
    };
    using Groups = std::unordered_map<std::uint64_t, Group>;

    bool Place(const std::shared_ptr<T>& spItem, const COrvelFairPlacement& placement)
    {
        if (placement.eRule == COrvelFairPlacement::eUrgent) {
            m_urgent.push_back(spItem);
            return true;
        }
        const std::uint32_t id = placement.nLane;
        const std::uint64_t group = placement.nGroup < COrvelFairPlacement::kOwnGroup
                                        ? placement.nGroup
                                        : COrvelFairPlacement::kOwnGroup | id;
        Lane& lane = m_lanes[id];
        if (!lane.bReady)
            lane.nGroup = group;
        Entry entry{spItem, placement.eRule, placement.nKind, placement.nBytes, group};
        switch (placement.eRule) {
        case COrvelFairPlacement::eReplace:
        case COrvelFairPlacement::eOpen: return Replace(id, lane, std::move(entry));
        case COrvelFairPlacement::eBounded:
            if (Bounded(lane, group) >= m_nBound || !Fits(group, entry.nBytes, 0, 0))
                return Refuse(id, lane);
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

    bool Replace(std::uint32_t id, Lane& lane, Entry entry)
    {
        const bool open = entry.eRule == COrvelFairPlacement::eOpen;
        const std::optional<Position> slot = FindSlot(lane, entry.nKind);
        const bool waiting = slot.has_value();
        const Position old = waiting ? *slot : lane.items.end();
        // A first open that something waits behind stays: that something
        // depends on it.
        const bool replaces = waiting && !(open && old->bFirst && std::next(old) != lane.items.end());
        const bool frees = replaces && old->nGroup == entry.nGroup;
        if (!Fits(entry.nGroup, entry.nBytes, frees ? old->nBytes : 0, frees ? 1 : 0))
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
        const std::uint64_t group = entry.nGroup;
        lane.slots.emplace_back(kind, Append(id, lane, std::move(entry)));
        lane.bOpened = lane.bOpened || open;
        if (open && lane.nGroup != group)
            MoveToTurnsOf(id, lane, group);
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

    // Whether `group` takes `bytes` more once `freedItems` items of
    // `freedBytes` have gone from it: a group with nothing else waiting takes
    // any item, and an item takes the place of a larger one.
    bool Fits(std::uint64_t group, std::size_t bytes, std::size_t freedBytes, std::size_t freedItems) const
    {
        const auto it = m_groups.find(group);
        if (it == m_groups.end())
            return true;
        const Group& charged = it->second;
        if (charged.nItems == freedItems || bytes <= freedBytes)
            return true;
        const std::size_t remaining = charged.nBytes - freedBytes;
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
        if (!lane.bReady) {
            lane.bReady = true;
            JoinTurns(id, lane);
        }
        Group& charged = m_groups[entry.nGroup];
        charged.nBytes += entry.nBytes;
        ++charged.nItems;
        ++m_nWaiting;
        if (entry.eRule == COrvelFairPlacement::eBounded)
            CountBounded(lane, entry.nGroup);
        return lane.items.insert(lane.items.end(), std::move(entry));
    }

    void Remove(Lane& lane, Position position)
    {
        const auto charged = m_groups.find(position->nGroup);
        charged->second.nBytes -= position->nBytes;
        --charged->second.nItems;
        --m_nWaiting;
        ForgetIfIdle(charged);
        if (position->eRule == COrvelFairPlacement::eBounded)
            UncountBounded(lane, position->nGroup);
        ForgetSlot(lane, position);
        lane.items.erase(position);
    }

    // The lane waits for a turn behind its group's other lanes.
    void JoinTurns(std::uint32_t id, Lane& lane)
    {
        LaneIds& lanes = TurnsOf(lane.nGroup);
        lane.turn = lanes.insert(lanes.end(), id);
    }

    // A group that was neither in the ring nor being served joins the ring
    // at its end.
    LaneIds& TurnsOf(std::uint64_t id)
    {
        Group& group = m_groups[id];
        if (!group.bTurns) {
            group.bTurns = true;
            m_ring.push_back(id);
        }
        return group.lanes;
    }

    void ForgetIfIdle(typename Groups::iterator group)
    {
        if (!group->second.bTurns && group->second.nItems == 0)
            m_groups.erase(group);
    }

    // A lane being served joins its new group's turns when its item is done
    // (RequeueServed).
    void MoveToTurnsOf(std::uint32_t id, Lane& lane, std::uint64_t group)
    {
        if (!(m_bServing && m_nServing == id)) {
            LaneIds& to = TurnsOf(group);
            to.splice(to.end(), m_groups.find(lane.nGroup)->second.lanes, lane.turn);
        }
        lane.nGroup = group;
    }

    static std::size_t Bounded(const Lane& lane, std::uint64_t group)
    {
        for (const auto& [of, count] : lane.bounded)
            if (of == group)
                return count;
        return 0;
    }

    static void CountBounded(Lane& lane, std::uint64_t group)
    {
        for (auto& [of, count] : lane.bounded)
            if (of == group) {
                ++count;
                return;
            }
        lane.bounded.emplace_back(group, 1);
    }

    static void UncountBounded(Lane& lane, std::uint64_t group)
    {
        for (auto it = lane.bounded.begin(); it != lane.bounded.end(); ++it)
            if (it->first == group) {
                if (--it->second == 0)
                    lane.bounded.erase(it);
                return;
            }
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

    // The lane whose item was taken last goes behind the lanes of its group
    // (the one it was served in, or the one an open took it to) that got
    // something while that item was handled, and the group it was served in
    // behind the groups that did; each goes when it has nothing left.
    void RequeueServed()
    {
        if (!m_bServing)
            return;
        m_bServing = false;
        const auto it = m_lanes.find(m_nServing);
        if (it != m_lanes.end() && !it->second.items.empty()) {
            LaneIds& lanes = TurnsOf(it->second.nGroup);
            lanes.splice(lanes.end(), m_served);
        } else {
            m_served.clear();
            if (it != m_lanes.end() && it->second.bCounting)
                it->second.bReady = false;
            else if (it != m_lanes.end())
                m_lanes.erase(it);
        }
        const auto group = m_groups.find(m_nServingGroup);
        if (group == m_groups.end())
            return;
        if (!group->second.lanes.empty()) {
            m_ring.push_back(m_nServingGroup);
        } else {
            group->second.bTurns = false;
            ForgetIfIdle(group);
        }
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
    const Admitted m_fnAdmitted;
    const std::size_t m_nBound;
    const std::size_t m_nGroupBytes;
    const NowFn m_fnNow;
    std::unordered_map<std::uint32_t, Lane> m_lanes;
    Groups m_groups;
    std::size_t m_nWaiting = 0;  // items in the lanes
    std::deque<std::shared_ptr<T>> m_urgent;
    std::deque<std::uint64_t> m_ring;  // the groups that take turns, in turn
    bool m_bServing = false;           // the item taken last came from m_nServing of m_nServingGroup
    std::uint32_t m_nServing = 0;
    LaneIds m_served;  // m_nServing's place in turns, while served
    std::uint64_t m_nServingGroup = 0;
    std::deque<std::pair<Clock::time_point, std::uint32_t>> m_due;  // report times, in order
    std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> m_pending;  // reports not yet handed out
};

template <typename T>
using COrvelFairQueue = COrvelBaseQueue<T, COrvelFairStore<T>>;
