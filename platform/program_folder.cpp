// The running program's folder, through SDL, which reads the executable's link in /proc.
#include "platform/program_folder.h"

#include <SDL.h>

std::filesystem::path programFolder() {
    char* base = SDL_GetBasePath();  // ends with a separator; needs no SDL_Init
    if (!base)
        return {};
    std::filesystem::path folder(base);
    SDL_free(base);
    return folder.parent_path();  // drops the trailing separator
}
