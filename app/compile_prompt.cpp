/*
 * Shows a failed effect's compiler messages in a modal box, then spins on the keyboard state until
 * the author holds Y or N.
 */
#include "app/compile_prompt.h"

#include <cstdio>

#include "gfx/diagnostics.h"
#include "platform/win32.h"

CompileAnswer askToCompileAgain(const EffectFailure& failure) {
    char caption[kCompileCaptionSize];
    std::snprintf(caption, sizeof caption, "Shader Compilation Error In [%s]", failure.path);
    MessageBoxA(nullptr,
                failure.messages.empty() ? "The effect could not be created (no compiler messages)"
                                         : failure.messages.c_str(),
                caption, MB_OK);

    std::printf("Compiling shaders failed. try again Y/N (waiting for response)\n");
    std::fflush(stdout);
    // Blocks until the author answers, N tested before Y on each pass.
    for (;;) {
        // Both keys are sampled on each pass and the loop never sleeps, so it uses the CPU fully
        // until an answer comes.
        const bool no = GetAsyncKeyState('N') != 0;
        const bool yes = GetAsyncKeyState('Y') != 0;
        if (yes)
            return CompileAnswer::Retry;
        if (no)
            return CompileAnswer::GiveUp;
    }
}
