/*
 * Reads and raises the RLIMIT_NOFILE soft limit, and keeps a spare descriptor open on /dev/null.
 * The reserve's public methods lock m_mutex before calling Hold or Release; std::mutex is not
 * recursive, so those two must not lock it themselves.
 */
#include "platform/base/OrvelDescriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace orvel::platform {

std::uint64_t GetDescriptorLimit()
{
    rlimit limit{};
    // An unlimited soft limit is answered as 0 too, the same as a failed read.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t RaiseDescriptorLimit(std::uint64_t cap)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // The lower of hard limit and cap wins: soft 1024, hard 4096 and cap 65536 give 4096.
    rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(cap)
                                                    : std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(cap));
    if (limit.rlim_cur != RLIM_INFINITY && wanted > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
            wanted = limit.rlim_cur;
    } else {
        wanted = limit.rlim_cur;
    }
    return wanted == RLIM_INFINITY ? 0 : static_cast<std::uint64_t>(wanted);
}

CDescriptorReserve::CDescriptorReserve()
{
    std::lock_guard lock(m_mutex);
    Hold();
}

CDescriptorReserve::~CDescriptorReserve()
{
    std::lock_guard lock(m_mutex);
    Release();
}

bool CDescriptorReserve::IsHeld()
{
    std::lock_guard lock(m_mutex);
    return m_nDescriptor >= 0;
}

bool CDescriptorReserve::Retake()
{
    std::lock_guard lock(m_mutex);
    return Hold() || !m_bOutOfDescriptors;
}

bool CDescriptorReserve::Hold()
{
    if (m_nDescriptor < 0) {
        m_nDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Set anew on each attempt, so success or a failure for another reason clears it. errno
        // must be read before another call can change it.
        m_bOutOfDescriptors = m_nDescriptor < 0 && (errno == EMFILE || errno == ENFILE);
    }
    return m_nDescriptor >= 0;
}

bool CDescriptorReserve::Release()
{
    if (m_nDescriptor < 0)
        return false;
    ::close(m_nDescriptor);
    m_nDescriptor = -1;
    return true;
}

}  // namespace orvel::platform
