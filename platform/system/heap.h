// The C library's heap.
#pragma once

#include <chrono>

namespace solv::system {

// Hands the pages the heap holds free back to the system: a load's short-lived memory, once freed,
// otherwise stays resident wherever later blocks keep the heap from shrinking. Walks every arena,
// taking each one's lock in turn, so it runs on a worker, never on the UI thread.
void returnFreeHeapPages();

// Runs returnFreeHeapPages on a worker once no further call came for `quiet`: a burst of work that
// leaves memory free (pictures decoded one after another) is followed by one pass, not one each.
// UI thread only.
void returnFreeHeapPagesWhenQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

}  // namespace solv::system
