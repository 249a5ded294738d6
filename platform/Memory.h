// How the process keeps memory it has freed. A run allocates its large images (tens of
// megabytes each) again and again: every view, mask and band image of a command and of the
// next one. Fresh memory costs a page fault on the first write to every page, more than the
// work on the pixels itself; memory kept in the process and handed out again costs nothing.
#pragma once

// Large blocks come from the heap and freed memory stays in the process for the next
// allocation instead of going back to the system. Call once at start-up, before the first
// large allocation.
void KeepFreedMemoryForReuse();
