// Two pieces of work at once, one on a thread of its own.
#pragma once

#include <functional>

namespace qn {

// Runs `first` on a new thread and `second` on the calling one, and returns
// when both are done; runs them one after the other when no thread can be
// started. An exception from either is thrown again here (the first's
// first). The two may call the DOS layer at once: its shared state (drive
// table, directory cache, search table, handle table) is guarded, and each
// thread has its own critical-error handler. They must not write to the
// screen: what a user sees is done afterwards, in order, by the caller.
void run_both(const std::function<void()>& first, const std::function<void()>& second);

}  // namespace qn
