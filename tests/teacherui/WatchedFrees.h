// Counts how often chosen heap blocks are freed. This test program replaces
// the global operator new and delete (over malloc and free, so the address
// sanitizer still sees every block); under the thread sanitizer it counts
// through the sanitizer's allocation hooks instead. A delete of a watched
// block is counted until the block is handed out again.
#pragma once

namespace orvel::test {

// Starts counting the frees of `block`, a block from new that is alive now.
void WatchFrees(const void* block);
// The frees of `block` since it was watched; -1 when it is not watched.
int FreesOf(const void* block);
// Stops watching every block.
void ForgetWatchedFrees();

}  // namespace orvel::test
