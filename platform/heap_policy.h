// How the process gives memory back to the system around loading.
// Implements: a fixed threshold above which allocations are mapped on their own (so that large
//   blocks freed during loading, such as decoded images, go back at once instead of staying in
//   the heap once glibc's sliding threshold has risen past them), and a release after loading
//   of the effect compiler's state and the allocator's free memory.
#pragma once

// Call once at the start of the program, before anything large is allocated.
void useReturningAllocator();
// Call when loading is done: the effect compiler's tables are freed (a later compile, such as
// a hot recompile, makes them again) and free heap memory is handed back to the system.
void releaseLoadingMemory();
