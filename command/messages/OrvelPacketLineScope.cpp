/*
 * Keeps a chain of scopes for each thread: a new scope remembers the current one and takes its
 * place, and its destructor puts the old one back. Only the innermost scope decides on a line.
 */
#include "command/messages/OrvelPacketLineScope.h"

#include "platform/log/OrvelLogger.h"

namespace {

thread_local COrvelPacketLineScope* t_pScope = nullptr;

}  // namespace

COrvelPacketLineScope::COrvelPacketLineScope(orvel::log::LineLimiter& lines, std::uint32_t peer)
    : m_pLines(&lines), m_nPeer(peer), m_pOuter(t_pScope)
{
    t_pScope = this;
}

// m_spLines is declared before m_pLines, so it is already set when get() runs.
COrvelPacketLineScope::COrvelPacketLineScope(std::shared_ptr<orvel::log::LineLimiter> lines, std::uint32_t peer)
    : m_spLines(std::move(lines)), m_pLines(m_spLines.get()), m_nPeer(peer), m_pOuter(t_pScope)
{
    t_pScope = this;
}

COrvelPacketLineScope::~COrvelPacketLineScope()
{
    // Scopes must end in reverse order, on the thread that made them, or t_pScope would point at a
    // dead one.
    t_pScope = m_pOuter;
}

std::optional<std::string> COrvelPacketLineScope::Admit(std::uint32_t line)
{
    // An empty string here means admitted with nothing to append, unlike an empty optional.
    if (!t_pScope || !t_pScope->m_pLines)
        return std::string();
    return t_pScope->m_pLines->Admit(orvel::log::LineKey(line, t_pScope->m_nPeer));
}

void COrvelPacketLineScope::Write(int level, std::string_view head, const std::string& rest)
{
    if (const auto count = Admit(LineOf(head)))
        orvel::log::Write(level, std::string(head) + rest + *count);
}
