// Locks of shared tables: host byte-range locks on the regions xBase programs agree on, so
// that several programs (also other xBase programs, and over NFS v4 or SMB 3 mounts) use one
// table at once. In the table file (also in each index and memo file, for its own changes):
//   1,000,000,000 + r    one byte   record r, held while the record is edited and written
//   1,000,000,000        one byte   the append position: held exclusively while the header or
//                                   any record changes (appends re-read the count under it),
//                                   shared while the header is read and for a reader's
//                                   consistent view of the whole table
//   1,000,000,000 from 1,000,000,000   the whole file, for work over the whole table
// and the bytes before 1,000,000,000 (the data itself): held shared by every program that has
// the table open and exclusively for whole-table work, which is so refused while anyone else
// has the table open. The host drops every lock of a program that ends, however it ends.
//
// A lock held elsewhere is waited for through the waiter a program installs (TAVO and VASKORN
// show that they wait and stop on Esc); without one, up to the engine's lock wait.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int64_t kLockBase = 1000000000;
constexpr int64_t kLockAppend = kLockBase;
constexpr int64_t kLockWhole = kLockBase;  // and kLockBase bytes long
inline int64_t lock_record_offset(int32_t r) { return kLockBase + r; }

// Called about every 100 ms while a lock is waited for, with the file's name and the time
// waited so far; true waits on, false stops the wait. Called once more with -1 when the wait
// it was asked about is over (the lock taken or the wait stopped), so it can stop showing it.
using LockWaiter = bool (*)(std::string_view file, int waited_ms);
// Installs a waiter (nullptr: wait up to the lock wait of dbf_set_lock_wait, then stop);
// returns the previous one.
LockWaiter engine_set_lock_waiter(LockWaiter waiter);

// Outcome of taking a lock.
enum LockResult : int { kLocked = 0, kLockBusy = 1, kLockStopped = 2 };
// Takes the region: with `wait` the waiter decides how long a lock held elsewhere is waited
// for (kLockStopped when it stops), without it a held lock gives kLockBusy at once. A file
// system without locks grants every lock.
LockResult lock_take(int handle, int64_t offset, int64_t length, bool shared, bool wait, std::string_view file);
void lock_release(int handle, int64_t offset, int64_t length);
