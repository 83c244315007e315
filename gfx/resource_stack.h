// The named list under the effect, texture and mesh libraries: entries in registration order,
// looked up by exact name, the first registration winning; and the one walk over the
// registration lists the libraries load from.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win32.h"

// Index of the first name equal to `name` (byte for byte, with case), or -1 after showing the
// "No Match" box with the searched name.
int findEntry(const std::vector<const char*>& names, const char* name);

// Calls each(path, name) for every pair of a null-terminated registration list (path, name,
// path, name, ..., null), in order, until it returns false. A path without a name shows the
// box `text` under `caption` and ends the walk; the pairs before it have been handed on.
// True when the walk reached the end of the list (a null list has nothing to walk).
template <class Each>
bool forEachListPair(const char* const list[], const char* text, const char* caption, Each&& each) {
    if (!list)
        return true;
    for (int i = 0; list[i]; i += 2) {
        if (!list[i + 1]) {
            MessageBoxA(nullptr, text, caption, MB_OK);
            return false;
        }
        if (!each(list[i], list[i + 1]))
            return false;
    }
    return true;
}

template <class T>
struct ResourceStack {
    // Names and paths point at strings the registering code keeps alive for the whole run.
    std::vector<const char*> names;
    std::vector<const char*> paths;  // the effect and texture libraries fill it
    std::vector<T*> objects;         // owned by the library

    // The object of the first entry named `name`; null when none matches (after the "No Match"
    // box) or when the entry currently holds no object.
    T* find(const char* name) const {
        const int index = findEntry(names, name);
        if (index < 0 || (std::size_t)index >= objects.size())
            return nullptr;
        return objects[(std::size_t)index];
    }
};
