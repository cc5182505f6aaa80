#include "command/manager/PendingAdmissions.h"

#include <algorithm>
#include <chrono>

namespace {

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CPendingAdmissions::CPendingAdmissions()
    : m_fnClock(SteadyNow)
{
}

bool CPendingAdmissions::Note(Request request)
{
    std::lock_guard lock(m_mutex);
    const std::int64_t now = m_fnClock();
    Expire(now);
    const bool recent = m_recent.Note(request.address, request.machineId, now);
    const auto known = m_mapByKey.find(Key(request.address, request.machineId));
    const bool repeated = recent || known != m_mapByKey.end();
    if (known != m_mapByKey.end())
        Erase(known->second);
    const auto address = request.address;
    Place(Entry{std::move(request), now, repeated});
    return m_budget.Take(address, now, repeated);
}

void CPendingAdmissions::Place(Entry entry)
{
    auto& kind = KindOf(entry);
    const std::size_t bound = entry.bRepeated ? kRepeatedBound : kBound;
    const auto source = kind.bySource.find(entry.request.address);
    if (source != kind.bySource.end() && source->second.size() >= kSourceBound)
        Erase(source->second.front());
    if (kind.entries.size() >= bound)
        Erase(kind.entries.begin());
    Key key(entry.request.address, entry.request.machineId);
    const auto address = entry.request.address;
    kind.entries.push_back(std::move(entry));
    const auto it = std::prev(kind.entries.end());
    m_mapByKey.emplace(std::move(key), it);
    kind.bySource[address].push_back(it);
}

bool CPendingAdmissions::Holds(std::uint32_t address, const std::string& machineId)
{
    std::lock_guard lock(m_mutex);
    Expire(m_fnClock());
    return m_mapByKey.count(Key(address, machineId)) != 0;
}

std::optional<CPendingAdmissions::Request> CPendingAdmissions::Take(std::uint32_t address,
                                                                    const std::string& machineId)
{
    std::lock_guard lock(m_mutex);
    Expire(m_fnClock());
    const auto it = m_mapByKey.find(Key(address, machineId));
    if (it == m_mapByKey.end())
        return std::nullopt;
    Request request = it->second->request;
    Erase(it->second);
    return request;
}

std::vector<CPendingAdmissions::Request> CPendingAdmissions::Due()
{
    std::lock_guard lock(m_mutex);
    const std::int64_t now = m_fnClock();
    Expire(now);
    m_recent.Age(now);
    std::vector<Request> due;
    for (const Kind* kind : {&m_repeated, &m_first})
        for (const auto& entry : kind->entries)
            if (m_budget.Take(entry.request.address, now, entry.bRepeated))
                due.push_back(entry.request);
    return due;
}

std::vector<CPendingAdmissions::Request> CPendingAdmissions::Waiting()
{
    std::lock_guard lock(m_mutex);
    Expire(m_fnClock());
    std::vector<Request> waiting;
    waiting.reserve(m_repeated.entries.size() + m_first.entries.size());
    for (const Kind* kind : {&m_repeated, &m_first})
        for (const auto& entry : kind->entries)
            waiting.push_back(entry.request);
    return waiting;
}

std::vector<CPendingAdmissions::Request> CPendingAdmissions::Repeated()
{
    std::lock_guard lock(m_mutex);
    Expire(m_fnClock());
    std::vector<Request> repeated;
    for (const auto& entry : m_repeated.entries)
        repeated.push_back(entry.request);
    return repeated;
}

std::size_t CPendingAdmissions::RecentBytes()
{
    std::lock_guard lock(m_mutex);
    m_recent.Age(m_fnClock());
    return m_recent.HeldBytes();
}

void CPendingAdmissions::Clear()
{
    std::lock_guard lock(m_mutex);
    for (Kind* kind : {&m_first, &m_repeated}) {
        kind->bySource.clear();
        kind->entries.clear();
    }
    m_mapByKey.clear();
    m_recent.Clear();
}

void CPendingAdmissions::SetClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_fnClock = clock ? std::move(clock) : Clock(SteadyNow);
}

void CPendingAdmissions::Expire(std::int64_t now)
{
    for (Kind* kind : {&m_first, &m_repeated})
        while (!kind->entries.empty() && now - kind->entries.front().nNoted >= kLife)
            Erase(kind->entries.begin());
}

void CPendingAdmissions::Erase(Entries::iterator it)
{
    auto& kind = KindOf(*it);
    const auto address = it->request.address;
    m_mapByKey.erase(Key(address, it->request.machineId));
    const auto source = kind.bySource.find(address);
    if (source != kind.bySource.end()) {
        source->second.remove(it);
        if (source->second.empty())
            kind.bySource.erase(source);
    }
    kind.entries.erase(it);
}
