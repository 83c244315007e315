// The named list under the effect, texture and mesh libraries: entries in registration order,
// looked up by exact name, the first registration winning; and the one walk over the
// registration lists the libraries load from.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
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

// What reloading the entries of one file came to: how many entries were loaded from it (none:
// the library does not hold the file), and on a failure the reason, one line a fault (the
// entries then keep what they held).
struct FileReload {
    int entries = 0;
    std::string error;
    bool failed() const { return !error.empty(); }
};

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

    // The entries registered with the file `path`, in order.
    std::vector<std::size_t> entriesOf(const char* path) const {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (paths[i] && std::strcmp(paths[i], path) == 0)
                found.push_back(i);
        return found;
    }

    // Loads the file `path` once with load(error), which answers a new object (one reference)
    // or null with the reason in `error`, and puts it in the place of every entry registered
    // with that file; on a failure every entry keeps what it held.
    template <class Load>
    FileReload reloadEntries(const char* path, Load&& load) {
        const std::vector<std::size_t> entries = entriesOf(path);
        FileReload result{int(entries.size()), {}};
        if (entries.empty())
            return result;
        if (T* object = load(result.error))
            replaceEntries(entries, object);
        return result;
    }

    // Puts `object` (one reference, handed over) in the place of each of the entries, releasing
    // what they held; each further entry takes a reference of its own.
    void replaceEntries(const std::vector<std::size_t>& entries, T* object) {
        objects.resize(names.size(), nullptr);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            T*& held = objects[entries[k]];
            if (held)
                held->Release();
            if (k > 0)
                object->AddRef();
            held = object;
        }
    }
};
