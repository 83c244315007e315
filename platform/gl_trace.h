// A count of the GL calls a program makes and of its redundant state changes, taken at the GL
// boundary itself and independent of any bookkeeping in the code that calls GL.
//
// libepoxy reaches every GL entry point through a writable global function pointer; while the
// counter is installed those pointers lead to wrappers that count the call and, for the state
// setters, compare the arguments with the value the same call last set. A state-setting call
// whose arguments equal what that state already holds is redundant. State that has not been
// set since the counter was installed, or that a deletion or a link may have changed, is
// unknown, and the first call that sets it is never redundant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GlTraceEntry {
    std::string name;  // "glBindTextureUnit"
    uint64_t calls = 0;
    uint64_t redundant = 0;
};

struct GlTraceCounts {
    uint64_t calls = 0;
    uint64_t redundant = 0;
    std::vector<GlTraceEntry> byFunction;  // functions called at least once, most calls first
};

// Wraps the entry points for the GL context that is current (the device's). Returns false when
// they cannot be resolved. Counting starts at zero and the known state is empty.
bool glTraceInstall();
// Puts libepoxy's own pointers back.
void glTraceUninstall();
bool glTraceInstalled();
// Zeroes the counts (the known state stays).
void glTraceResetCounts();
// Forgets the known state, so that every setter is counted as a change until it is set again.
void glTraceForgetState();
GlTraceCounts glTraceCounts();
