// Taking and waiting for the locks of shared tables (see lock.h).
#include "tavo/engine/lock.h"

#include <unistd.h>

#include "platform/dos.h"
#include "tavo/engine/dbf.h"

namespace {
LockWaiter g_waiter = nullptr;
int g_wait_ms = 3000;
constexpr int kPollMs = 10;
constexpr int kAskEveryMs = 100;
}  // namespace

LockWaiter engine_set_lock_waiter(LockWaiter waiter) {
    LockWaiter old = g_waiter;
    g_waiter = waiter;
    return old;
}

void dbf_set_lock_wait(int milliseconds) { g_wait_ms = milliseconds < 0 ? 0 : milliseconds; }

namespace {

LockResult take(int handle, int64_t offset, int64_t length, bool shared, bool wait, std::string_view file,
                bool* asked) {
    for (int waited = 0;; waited += kPollMs) {
        int rc = pc::dos_lock_region(handle, offset, length, shared, 0);
        if (rc == 0) return kLocked;
        // Anything but a lock held elsewhere is no lock to wait for: an exclusive lock through
        // a handle open for reading guards nothing, since every write through it fails.
        if (rc != -pc::kErrLockViolation) return kLocked;
        if (!wait) return kLockBusy;
        if (waited > 0 && waited % kAskEveryMs == 0) {
            *asked = g_waiter != nullptr;
            bool on = g_waiter ? g_waiter(file, waited) : waited < g_wait_ms;
            if (!on) return kLockStopped;
        }
        usleep(kPollMs * 1000);
    }
}

}  // namespace

LockResult lock_take(int handle, int64_t offset, int64_t length, bool shared, bool wait, std::string_view file) {
    bool asked = false;
    LockResult got = take(handle, offset, length, shared, wait, file, &asked);
    if (asked) g_waiter(file, -1);
    return got;
}

void lock_release(int handle, int64_t offset, int64_t length) { pc::dos_unlock_region(handle, offset, length); }
