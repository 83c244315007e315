// A folder of the running test's own for the files it writes, so that tests running side by
// side (CTest runs them at once) never share a file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Made under the system's temporary folder on first use in a test, and removed with
// everything in it when that test ends (or the program exits). Empty, with a failure
// recorded, when it cannot be made.
std::filesystem::path scratchDir();
// A path in scratchDir().
std::string scratchPath(const std::string& name);

// The bytes of a file; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);
// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> filesIn(const std::filesystem::path& folder);
