// The folder that holds the running program's executable, wherever it was started from.
#pragma once

#include <filesystem>

// Empty when the system cannot say (no /proc, or the executable was deleted).
std::filesystem::path programFolder();
