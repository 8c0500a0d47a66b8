// Threads that run the shares of a job side by side in a TABLES stage: the caller and up to three
// more, started at the first job and kept waiting for the next.
#pragma once
#include <cstddef>

// The threads a job can have besides the caller (started at the first call; fewer when one does not
// start).
size_t txShareThreads();

// Shares 0 to shares - 1 of a job, share 0 run by the caller and each other one by a thread of its
// own at the same time (shares at most txShareThreads() + 1, so a share may wait for another);
// returns when every share is done.
void txRunShares(size_t shares, void (*share)(void* context, size_t i), void* context);
