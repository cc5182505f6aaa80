// The HTTP client's process-wide thread pool can still be running the last
// continuation of a refused connection when the process exits, and its static
// objects then race with their own threads (a hang or an abort after every
// test has passed). The tests end the process without running the static
// destructors, once every tracker has been destroyed and its hits observed.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(result);
}
