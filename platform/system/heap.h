// The C library's heap.
#pragma once

namespace solv::system {

// Hands the pages the heap holds free back to the system: a load's short-lived memory, once freed,
// otherwise stays resident wherever later blocks keep the heap from shrinking. Walks every arena,
// taking each one's lock in turn, so it runs on a worker, never on the UI thread.
void returnFreeHeapPages();

}  // namespace solv::system
