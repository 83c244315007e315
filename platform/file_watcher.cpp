// Saves of watched files through Linux inotify.
// Implements: see file_watcher.h.
// Leaves out: see file_watcher.h.
#include "platform/file_watcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// What changes a file's content as seen by its name: a write closed, a rename onto it or away
// from it, a creation or a deletion. Mere opening, reading and attribute changes do not count.
constexpr unsigned kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
// A watched folder itself renamed or deleted.
constexpr unsigned kSelfEvents = IN_MOVE_SELF | IN_DELETE_SELF;

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `path` is `folder` or lies below it.
bool within(const std::string& path, const std::string& folder) {
    return folder.empty() || path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

FileWatcher::FileWatcher(std::string root, double quietSeconds)
    : root(std::move(root)), quiet(quietSeconds), fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileWatcher::~FileWatcher() {
    if (fd >= 0)
        close(fd);
}

void FileWatcher::watch(const std::string& path) {
    for (const File& file : files)
        if (file.path == path)
            return;
    files.push_back({path, parentOf(path), nameOf(path)});
    // The file's folder and every folder above it, so that a folder renamed away is noticed.
    for (std::string folder = parentOf(path);; folder = parentOf(folder)) {
        watchFolder(folder);
        if (folder.empty())
            break;
    }
}

void FileWatcher::watchFolder(const std::string& folder) {
    if (fd < 0)
        return;
    Folder& record = folders[folder];
    const std::string full = folder.empty() ? root : root + "/" + folder;
    struct stat info;
    if (stat(full.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;  // not there now: the folder above reports it when it comes
    if (record.wd >= 0 && record.inode == info.st_ino)
        return;
    const int wd = inotify_add_watch(fd, full.c_str(), kFileEvents | kSelfEvents | IN_ONLYDIR);
    if (wd < 0)
        return;
    // A watch still on a folder that was renamed away would report its files under this path.
    if (record.wd >= 0 && record.wd != wd) {
        inotify_rm_watch(fd, record.wd);
        folderOfWatch.erase(record.wd);
    }
    record.wd = wd;
    record.inode = info.st_ino;
    folderOfWatch[wd] = folder;
}

void FileWatcher::resync() {
    needResync = false;
    for (auto& [folder, record] : folders)
        watchFolder(folder);
}

void FileWatcher::mark(File& file, double now) {
    if (!file.pending)
        ++pendingCount;
    file.pending = true;
    file.lastEvent = now;
}

void FileWatcher::markFolder(const std::string& folder, double now) {
    for (File& file : files)
        if (within(file.folder, folder))
            mark(file, now);
}

void FileWatcher::handleEvent(int wd, unsigned mask, const char* name, double now) {
    if (mask & IN_Q_OVERFLOW) {
        // Events were lost: every file may have changed.
        markFolder("", now);
        needResync = true;
        return;
    }
    const auto found = folderOfWatch.find(wd);
    if (found == folderOfWatch.end())
        return;
    const std::string folder = found->second;
    if (mask & (kSelfEvents | IN_IGNORED)) {
        if (mask & IN_IGNORED) {
            folderOfWatch.erase(wd);
            folders[folder].wd = -1;
        }
        markFolder(folder, now);
        needResync = true;
        return;
    }
    if (!(mask & kFileEvents) || !name || !*name)
        return;
    const std::string child = folder.empty() ? name : folder + "/" + name;
    if (mask & IN_ISDIR) {
        // A folder on the way to watched files came, went or was renamed.
        if (folders.count(child)) {
            markFolder(child, now);
            needResync = true;
        }
        return;
    }
    for (File& file : files)
        if (file.path == child)
            mark(file, now);
}

std::vector<std::string> FileWatcher::poll(double now) {
    if (fd >= 0) {
        alignas(struct inotify_event) char buffer[8192];
        const ssize_t length = read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; length > 0 && at + ssize_t(sizeof(struct inotify_event)) <= length;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = event.len > 0 ? buffer + at + sizeof event : nullptr;
            handleEvent(event.wd, event.mask, name, now);
            at += ssize_t(sizeof event + event.len);
        }
    }
    if (needResync)
        resync();
    std::vector<std::string> changed;
    if (pendingCount == 0)
        return changed;
    for (File& file : files) {
        if (file.pending && now - file.lastEvent >= quiet) {
            file.pending = false;
            --pendingCount;
            changed.push_back(file.path);
        }
    }
    return changed;
}
