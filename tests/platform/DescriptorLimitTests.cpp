// Raising the process's descriptor limit at start, whatever the machine's
// hard limit is: each case runs in a child process whose limits the case
// sets first, so that lowering the hard limit costs this process nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "platform/base/OrvelDescriptors.h"

namespace {

struct Raised {
    std::uint64_t answer = 0;  // what RaiseDescriptorLimit answered
    std::uint64_t soft = 0;    // the soft limit in force afterwards
};

// RaiseDescriptorLimit(cap) in a child whose limits were {soft, hard}.
std::optional<Raised> RaiseInAChild(rlim_t soft, rlim_t hard, std::uint64_t cap)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const rlimit limits{soft, hard};
        Raised raised{~0ull, ~0ull};
        if (::setrlimit(RLIMIT_NOFILE, &limits) == 0) {
            raised.answer = orvel::platform::RaiseDescriptorLimit(cap);
            rlimit now{};
            if (::getrlimit(RLIMIT_NOFILE, &now) == 0)
                raised.soft = now.rlim_cur;
        }
        const bool written = ::write(ends[1], &raised, sizeof raised) == static_cast<ssize_t>(sizeof raised);
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    Raised raised;
    const bool read = child > 0 && ::read(ends[0], &raised, sizeof raised) == static_cast<ssize_t>(sizeof raised);
    ::close(ends[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || raised.answer == ~0ull)
        return std::nullopt;
    return raised;
}

TEST(DescriptorLimit, IsRaisedTowardsTheHardLimitUpToItsCapAndNeverLowered)
{
    rlimit machine{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &machine), 0);
    constexpr rlim_t kSoft = 64;
    // The child's hard limit: the machine's, at most 512.
    const rlim_t hard = machine.rlim_max == RLIM_INFINITY ? 512 : std::min<rlim_t>(machine.rlim_max, 512);
    if (hard < 2 * kSoft)
        GTEST_SKIP() << "the machine's hard limit on descriptors is " << hard;

    struct Case {
        const char* name;
        std::uint64_t cap;
        std::uint64_t soft;  // afterwards
    };
    const Case cases[] = {
        {"a cap below the hard limit", hard - 10, hard - 10},
        {"a cap above the hard limit", hard + 1000, hard},
        {"a cap at the hard limit", hard, hard},
        {"a cap below the soft limit", kSoft / 2, kSoft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raised = RaiseInAChild(kSoft, hard, c.cap);
        ASSERT_TRUE(raised.has_value());
        EXPECT_EQ(raised->soft, c.soft);
        EXPECT_EQ(raised->answer, c.soft);
    }
}

}  // namespace
