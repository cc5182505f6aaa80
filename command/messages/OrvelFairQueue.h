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
//             takes the place of the waiting one (newest wins, the place in
//             the lane is kept). A kept item between them is a fence: what
//             comes after it never overtakes it by replacing an older one.
//   eBounded  at most `bound` such items wait in the lane; one more is refused
//             (Push returns false).
//   eKeep     always kept, never refused nor replaced (departures, the
//             owner's own traffic).
//   eUrgent   kept, and served before every lane, in push order (changes of
//             state that what is pushed after them must find in force).
// A lane's group is the one its placement names when the lane gets something
// to wait after having had nothing; it stays while anything of the lane waits.
// Replaced and refused items are counted per lane and reported once a period
// (a minute) per lane with their counts, not once per item; counting starts
// with the first one, the report follows at the first push or take a period
// later, and a stop reports what is still counted.
//
// The store runs under the queue's mutex: the classifier and the reporter
// must not call into the queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "command/messages/OrvelBaseQueue.h"

struct COrvelFairPlacement {
    enum Rule { eBounded, eKeep, eReplace, eUrgent };
    std::uint32_t nLane = 0;
    Rule eRule = eBounded;
    std::uint64_t nKind = 0;  // eReplace: which of the lane's slots
    // The lane's group, below kOwnGroup; kOwnGroup: a group of the lane alone.
    std::uint64_t nGroup = kOwnGroup;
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
    static constexpr std::chrono::seconds kReportPeriod{60};

    explicit COrvelFairStore(Classifier fnClassify, Reporter fnReport = {}, std::size_t bound = kDefaultBound,
                             NowFn fnNow = {})
        : m_fnClassify(std::move(fnClassify)),
          m_fnReport(std::move(fnReport)),
          m_nBound(bound),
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
        Lane& lane = m_lanes[placement.nLane];
        switch (placement.eRule) {
        case COrvelFairPlacement::eReplace:
            for (const auto& [kind, position] : lane.slots) {
                if (kind != placement.nKind)
                    continue;
                lane.items[position - lane.nTaken].spItem = spItem;
                ++lane.nReplaced;
                StartCounting(placement.nLane, lane);
                return true;
            }
            lane.slots.emplace_back(placement.nKind, lane.nTaken + lane.items.size());
            break;
        case COrvelFairPlacement::eBounded:
            if (lane.nBounded >= m_nBound) {
                ++lane.nRefused;
                StartCounting(placement.nLane, lane);
                return false;
            }
            ++lane.nBounded;
            break;
        case COrvelFairPlacement::eKeep:
        case COrvelFairPlacement::eUrgent: lane.slots.clear(); break;
        }
        lane.items.push_back({spItem, placement.eRule});
        if (!lane.bReady) {
            lane.bReady = true;
            lane.nGroup = placement.nGroup < COrvelFairPlacement::kOwnGroup
                              ? placement.nGroup
                              : COrvelFairPlacement::kOwnGroup | placement.nLane;
            Group& group = m_groups[lane.nGroup];
            group.lanes.push_back(placement.nLane);
            if (!group.bReady) {
                group.bReady = true;
                m_ring.push_back(lane.nGroup);
            }
        }
        return true;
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
        Entry entry = std::move(lane.items.front());
        lane.items.pop_front();
        const std::uint64_t position = lane.nTaken++;
        if (entry.eRule == COrvelFairPlacement::eBounded)
            --lane.nBounded;
        if (entry.eRule == COrvelFairPlacement::eReplace)
            for (auto it = lane.slots.begin(); it != lane.slots.end(); ++it)
                if (it->second == position) {
                    lane.slots.erase(it);
                    break;
                }
        // The lane and its group stay marked ready while the item is handled;
        // their turns come again behind whatever arrived meanwhile (see
        // RequeueServed).
        m_bServing = true;
        m_nServing = id;
        m_nServingGroup = groupId;
        return std::move(entry.spItem);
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

private:
    struct Entry {
        std::shared_ptr<T> spItem;
        COrvelFairPlacement::Rule eRule = COrvelFairPlacement::eBounded;
    };
    struct Lane {
        std::deque<Entry> items;
        std::uint64_t nTaken = 0;  // items taken so far: a position minus this indexes `items`
        // The replaceable items waiting since the last kept one: kind, position.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> slots;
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
    };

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
            m_fnReport(id, replaced, refused);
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
    const NowFn m_fnNow;
    std::unordered_map<std::uint32_t, Lane> m_lanes;
    std::unordered_map<std::uint64_t, Group> m_groups;
    std::deque<std::shared_ptr<T>> m_urgent;
    std::deque<std::uint64_t> m_ring;  // the groups with something waiting, in turn
    bool m_bServing = false;           // the item taken last came from m_nServing of m_nServingGroup
    std::uint32_t m_nServing = 0;
    std::uint64_t m_nServingGroup = 0;
    std::deque<std::pair<Clock::time_point, std::uint32_t>> m_due;  // report times, in order
};

template <typename T>
using COrvelFairQueue = COrvelBaseQueue<T, COrvelFairStore<T>>;
