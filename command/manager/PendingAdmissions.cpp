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

void CPendingAdmissions::Note(Request request)
{
    std::lock_guard lock(m_mutex);
    const std::int64_t now = m_fnClock();
    Expire(now);
    const auto known = m_mapByKey.find(Key(request.address, request.machineId));
    if (known != m_mapByKey.end())
        Erase(known->second);
    auto& ofSource = m_mapBySource[request.address];
    if (ofSource.size() >= kSourceBound)
        Erase(ofSource.front());
    if (m_listEntries.size() >= kBound)
        Erase(m_listEntries.begin());
    // Erase may have dropped the source's list: looked up again.
    Key key(request.address, request.machineId);
    const auto address = request.address;
    m_listEntries.push_back(Entry{std::move(request), now});
    const auto it = std::prev(m_listEntries.end());
    m_mapByKey.emplace(std::move(key), it);
    m_mapBySource[address].push_back(it);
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

std::vector<CPendingAdmissions::Request> CPendingAdmissions::Waiting()
{
    std::lock_guard lock(m_mutex);
    Expire(m_fnClock());
    std::vector<Request> waiting;
    waiting.reserve(m_listEntries.size());
    for (const auto& entry : m_listEntries)
        waiting.push_back(entry.request);
    return waiting;
}

void CPendingAdmissions::Clear()
{
    std::lock_guard lock(m_mutex);
    m_mapBySource.clear();
    m_mapByKey.clear();
    m_listEntries.clear();
}

void CPendingAdmissions::SetClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_fnClock = clock ? std::move(clock) : Clock(SteadyNow);
}

void CPendingAdmissions::Expire(std::int64_t now)
{
    while (!m_listEntries.empty() && now - m_listEntries.front().nNoted >= kLife)
        Erase(m_listEntries.begin());
}

void CPendingAdmissions::Erase(Entries::iterator it)
{
    const auto address = it->request.address;
    m_mapByKey.erase(Key(address, it->request.machineId));
    const auto source = m_mapBySource.find(address);
    if (source != m_mapBySource.end()) {
        source->second.remove(it);
        if (source->second.empty())
            m_mapBySource.erase(source);
    }
    m_listEntries.erase(it);
}
