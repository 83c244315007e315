#include "gfx/diagnostics.h"

#include <cstdio>

namespace {

// The text for a result code, with %s standing for the detail. Compared as exact 32-bit values.
const char* resultFormat(HRESULT result) {
    switch ((uint32_t)result) {
    case 0x8876086Cu:
        return "InvalidCall With %s";
    case 0x8007000Eu:
        return "OutOfMemory With %s";
    case 0x8876017Cu:
        return "OutOfVideoMemory With %s";
    case 0x88760B59u:
        return "InvalidData With %s";
    default:
        return "No Case With %s - Everything Should Be Fine";
    }
}

}  // namespace

int reportResult(HRESULT result, const char* caption, const char* detail) {
    // The box's text is held to the message buffer's size, its terminator included.
    const std::string text = resultText(result, detail).substr(0, kMessageTextSize - 1);
    return MessageBoxA(nullptr, text.c_str(), caption, MB_OK);
}

std::string resultText(HRESULT result, const char* detail) {
    const int size = std::snprintf(nullptr, 0, resultFormat(result), detail ? detail : "");
    std::string text(size_t(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, resultFormat(result), detail ? detail : "");
    return text;
}
