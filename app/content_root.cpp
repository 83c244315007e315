#include "app/content_root.h"

#include "platform/program_folder.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

bool holdsData(const fs::path& folder) {
    std::error_code code;
    return fs::is_directory(folder / "data", code);
}

}  // namespace

fs::path findContentRoot(const fs::path& startedIn, const fs::path& programFolder) {
    if (holdsData(startedIn) || programFolder.empty())
        return startedIn;
    // Where the install rules put the data, relative to the programs' folder.
    const fs::path installed = (programFolder / ORLUNDE_CONTENT_FROM_PROGRAM).lexically_normal();
    return holdsData(installed) ? installed : startedIn;
}

fs::path enterContentRoot() {
    std::error_code code;
    const fs::path startedIn = fs::current_path(code);
    if (code)
        return {};  // a working folder that is gone: relative paths stay as they are
    const fs::path root = findContentRoot(startedIn, programFolder());
    if (root != startedIn)
        fs::current_path(root, code);
    return startedIn;
}
