// A whole file read into a string: effect sources, their includes and program cache entries.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The bytes of the file at `path`; false when it cannot be opened. Running out of memory throws
// as the standard streams do.
inline bool readFileText(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return true;
}
