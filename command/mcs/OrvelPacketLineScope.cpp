/*
 * Keeps the current scope of each thread in a thread-local pointer, restores the outer one when a
 * scope ends, and puts each line to the current scope's limiter.
 */
#include "command/mcs/OrvelPacketLineScope.h"

namespace {

thread_local COrvelPacketLineScope* t_pScope = nullptr;

}  // namespace

COrvelPacketLineScope::COrvelPacketLineScope(orvel::log::LineLimiter& lines, std::uint32_t peer)
    : m_lines(lines), m_nPeer(peer), m_pOuter(t_pScope)
{
    t_pScope = this;
}

COrvelPacketLineScope::~COrvelPacketLineScope()
{
    t_pScope = m_pOuter;
}

std::optional<std::string> COrvelPacketLineScope::Admit(std::uint32_t line)
{
    if (!t_pScope)
        return std::string();
    return t_pScope->m_lines.Admit(orvel::log::LineKey(line, t_pScope->m_nPeer));
}
