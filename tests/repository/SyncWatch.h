// The repository tests wrap fsync (SyncWatch.cpp) to see which files are
// flushed and when, and to hold a write at its flush: the writer then waits
// there, with its file not yet in place, until the test lets it go. Every
// call still reaches the real fsync.
#pragma once

#include <string>
#include <vector>

namespace orvel::test {

// The paths flushed since the last call of ClearSynced, in order.
std::vector<std::string> SyncedPaths();
void ClearSynced();

// From now on each flush waits at a gate until ReleaseSyncs.
void HoldSyncs();
void ReleaseSyncs();
// Waits until a flush waits at the gate; false when none came within a
// bound long enough for any machine.
bool WaitForHeldSync();

}  // namespace orvel::test
