/*
 * Decides whether a repeated line is written now and with what count, from the time of each key's
 * last written line and the number withheld since. Keys sit in a list ordered by that time, with a
 * map pointing into it. Once the table is full, keys without room are counted per kind, the upper
 * 32 bits of the key, and a later written line of the kind carries that count out. Admit holds
 * m_mutex for the whole decision, and the private helpers rely on it.
 */
#include "platform/log/LineLimiter.h"

#include <chrono>

namespace orvel::log {
namespace {

std::mutex g_clockMutex;
LineLimiter::Clock g_fnClock;  // under g_clockMutex; empty: the steady clock

std::int64_t ProcessNow()
{
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // Called with the mutex held, so a clock being replaced has finished running when
        // SetLineLimiterClock returns; a clock must not call that function itself.
        if (g_fnClock)
            return g_fnClock();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint32_t KindOf(std::uint64_t key)
{
    return static_cast<std::uint32_t>(key >> 32);
}

std::string Suffix(std::uint64_t times)
{
    if (times == 1)
        return std::string();
    return " (" + std::to_string(times) + " times since the last line)";
}

std::string PastCapSuffix(std::uint64_t times)
{
    return " (" + std::to_string(times) + " times from any peer, untold till now)";
}

}  // namespace

void SetLineLimiterClock(LineLimiter::Clock clock)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_fnClock = std::move(clock);
}

void LineLimiter::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnClock = std::move(clock);
}

std::int64_t LineLimiter::Now() const
{
    return m_fnClock ? m_fnClock() : ProcessNow();
}

std::optional<std::string> LineLimiter::Admit(std::uint64_t key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::int64_t now = Now();
    const std::uint32_t kind = KindOf(key);
    const auto found = m_mapEntries.find(key);
    if (found != m_mapEntries.end()) {
        Entry& entry = *found->second;
        // With lines at 0, 10, 20 and 60 seconds, the two in the middle are withheld, and the
        // last, exactly one interval on, is written with times 3.
        if (now - entry.nWritten < kInterval) {
            ++entry.nSince;
            return std::nullopt;
        }
        const std::uint64_t times = entry.nSince + 1;
        entry.nWritten = now;
        entry.nSince = 0;
        // splice moves the node without invalidating the iterator held in the map, and keeps the
        // list in order of writing.
        m_lstEntries.splice(m_lstEntries.end(), m_lstEntries, found->second);
        return Written(kind, times, now);
    }
    if (m_mapEntries.size() >= kMaxKeys)
        MakeRoom(now);
    // MakeRoom frees one place at most, and none while the oldest key is within its minute, so the
    // size is checked again.
    if (m_mapEntries.size() >= kMaxKeys)
        return AdmitPastCap(kind, now);
    m_mapEntries.emplace(key, m_lstEntries.insert(m_lstEntries.end(), Entry{key, now, 0}));
    return Written(kind, 1, now);
}

// An overflow entry made here is dated a full interval back, so the next written line of its kind
// can tell the count at once; an entry that already exists keeps its date.
void LineLimiter::MakeRoom(std::int64_t now)
{
    const Entry& oldest = m_lstEntries.front();
    if (now - oldest.nWritten < kInterval)
        return;
    // Its withheld count would have gone out with its next line: its kind's
    // next line tells it instead.
    if (oldest.nSince > 0)
        OverflowFor(KindOf(oldest.nKey), Overflow{now - kInterval, 0}).first->nSince += oldest.nSince;
    // The reference points into the list node, so the map entry goes first, while the key can
    // still be read.
    m_mapEntries.erase(oldest.nKey);
    m_lstEntries.pop_front();
}

std::optional<std::string> LineLimiter::AdmitPastCap(std::uint32_t kind, std::int64_t now)
{
    // The first line of a kind past the cap is written plain and starts that kind's minute.
    const auto [overflow, fresh] = OverflowFor(kind, Overflow{now, 0});
    if (fresh)
        return std::string();
    if (now - overflow->nWritten < kInterval) {
        ++overflow->nSince;
        return std::nullopt;
    }
    const std::uint64_t times = overflow->nSince + 1;
    *overflow = Overflow{now, 0};
    return times == 1 ? std::string() : PastCapSuffix(times);
}

std::pair<LineLimiter::Overflow*, bool> LineLimiter::OverflowFor(std::uint32_t kind, const Overflow& fresh)
{
    const auto found = m_mapOverflow.find(kind);
    if (found != m_mapOverflow.end())
        return {&found->second, false};
    // Pointers to unordered_map elements survive rehashing, so the result stays valid until the
    // entry is erased.
    if (m_mapOverflow.size() < kMaxKinds)
        return {&m_mapOverflow.emplace(kind, fresh).first->second, true};
    if (m_optOtherKinds)
        return {&*m_optOtherKinds, false};
    m_optOtherKinds = fresh;
    return {&*m_optOtherKinds, true};
}

LineLimiter::Overflow* LineLimiter::ToldBy(std::uint32_t kind)
{
    const auto found = m_mapOverflow.find(kind);
    if (found != m_mapOverflow.end())
        return &found->second;
    return m_optOtherKinds ? &*m_optOtherKinds : nullptr;
}

std::string LineLimiter::Written(std::uint32_t kind, std::uint64_t times, std::int64_t now)
{
    if (m_mapOverflow.empty() && !m_optOtherKinds)
        return Suffix(times);
    Overflow* const overflow = ToldBy(kind);
    if (!overflow || now - overflow->nWritten < kInterval)
        return Suffix(times);
    const std::uint64_t untold = overflow->nSince;
    // Over its minute and holding nothing: the kind (or the kinds past
    // kMaxKinds) is past the cap no more.
    if (untold == 0) {
        // Nothing erased means the kind had no entry of its own, so the one found by ToldBy was
        // the shared one.
        if (m_mapOverflow.erase(kind) == 0)
            m_optOtherKinds.reset();
        return Suffix(times);
    }
    *overflow = Overflow{now, 0};
    // A key's own count of 3 on top of 5 held by the entry reads as 8; the entry has just been
    // restarted at 0, so those are not told twice.
    return PastCapSuffix(times + untold);
}

}  // namespace orvel::log
