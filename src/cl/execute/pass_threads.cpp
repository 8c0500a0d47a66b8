// The threads of a TABLES stage's jobs: each waits on a condition variable for the next job (no
// call to the server), runs its share and tells the caller when the last share is done.
#include "cl/execute/pass_threads.h"

#include <algorithm>
#include <cstdint>

#include <windows.h>

namespace {

// Keeps a small pool of waiting threads and hands them one job at a time. The caller puts the job
// in place under the lock with a new round number, runs share 0 itself and then sleeps until the
// count of unfinished shares is zero. Each worker wakes on the changed round, copies the job and
// runs the share of its own number. The job, round and count change only under the lock, and Run
// must have one caller at a time, since a second job would overwrite the first.
class ShareThreads {
  public:
    static ShareThreads& Get() {
        static ShareThreads pool;
        return pool;
    }

    size_t Threads() {
        if (!started) {
            started = true;
            SYSTEM_INFO info;
            GetSystemInfo(&info);
            // The caller counts as one of the four: 8 processors give min(4, 8) - 1 = 3 workers,
            // one processor gives none.
            const size_t want = std::min<size_t>(kMost, std::max<DWORD>(info.dwNumberOfProcessors, 1)) - 1;
            for (size_t i = 0; i < want; ++i) {
                // Filled before the thread exists, because Main reads its slot at once; share 0
                // stays with the caller.
                workers[running] = {this, running + 1};
                HANDLE h = CreateThread(nullptr, 64 * 1024, Main, &workers[running],
                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
                if (h == nullptr) break;
                CloseHandle(h);
                ++running;
            }
        }
        return running;
    }

    void Run(size_t shares, void (*share)(void*, size_t), void* context) {
        shares = std::max<size_t>(1, std::min(shares, Threads() + 1));
        AcquireSRWLockExclusive(&lock);
        job = {share, context, shares};
        left = shares - 1;
        ++round;
        ReleaseSRWLockExclusive(&lock);
        if (shares > 1) WakeAllConditionVariable(&go);
        share(context, 0);
        AcquireSRWLockExclusive(&lock);
        while (left > 0)
            SleepConditionVariableSRW(&done, &lock, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock);
    }

  private:
    static constexpr size_t kMost = 4;

    struct Worker {
        ShareThreads* pool = nullptr;
        size_t share = 0;
    };
    struct Job {
        void (*share)(void*, size_t) = nullptr;
        void* context = nullptr;
        size_t shares = 1;
    };

    static DWORD WINAPI Main(void* arg) {
        const Worker* w = static_cast<Worker*>(arg);
        ShareThreads& p = *w->pool;
        // Rounds start at 1, so a thread that gets going late still sees the first job as new.
        uint64_t seen = 0;
        for (;;) {
            AcquireSRWLockExclusive(&p.lock);
            while (p.round == seen)
                SleepConditionVariableSRW(&p.go, &p.lock, INFINITE, 0);
            seen = p.round;
            const Job job = p.job;
            ReleaseSRWLockExclusive(&p.lock);
            // Left counts only the shares handed out, so a worker without one must not reach the
            // decrement.
            if (w->share >= job.shares) continue;
            job.share(job.context, w->share);
            AcquireSRWLockExclusive(&p.lock);
            const bool last = --p.left == 0;
            ReleaseSRWLockExclusive(&p.lock);
            if (last) WakeConditionVariable(&p.done);
        }
    }

    bool started = false;
    size_t running = 0;
    Worker workers[kMost];
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE go = CONDITION_VARIABLE_INIT, done = CONDITION_VARIABLE_INIT;
    uint64_t round = 0;
    size_t left = 0;
    Job job;
};

} // namespace

size_t txShareThreads() {
    return ShareThreads::Get().Threads();
}

void txRunShares(size_t shares, void (*share)(void* context, size_t i), void* context) {
    ShareThreads::Get().Run(shares, share, context);
}
