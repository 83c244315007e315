// The demo hosts' answer to an effect that failed to compile: the compiler's messages in a box,
// then a Y/N question on the console that waits for the author's key.
#pragma once

#include "gfx/effects.h"

// Shows the box "Shader Compilation Error In [PATH]", prints the question and waits without
// pause for N (give up the rest of the list) or Y (compile the whole list again; Y wins when
// both are down).
CompileAnswer askToCompileAgain(const EffectFailure& failure);
