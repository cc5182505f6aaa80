// The tests of this program make sockets without a counted owner: the
// network layer runs for all of them.
#include "tests/support/NetworkLayerHold.h"

namespace {

[[maybe_unused]] ::testing::Environment* const g_pHeldNetworkLayer =
    ::testing::AddGlobalTestEnvironment(new orvel::test::NetworkLayerEnvironment);

}  // namespace
