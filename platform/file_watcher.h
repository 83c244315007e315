// Saves of watched files, seen through Linux inotify.
// Implements: a watch on the folder of each file and on every folder above it up to a root, so
//   that a save in place (a write closed), a save through a temporary file renamed over the
//   file, a file deleted and created again and a folder renamed away and back all count as
//   changes of the files concerned; events gathered per file until the file has been quiet for
//   a moment, so that one save is reported once; one non-blocking read per poll.
// Leaves out: files that are not watched by name (new files in the folders), the contents of
//   the files (the caller reads them and decides what changed), and systems without inotify,
//   where a watcher reports nothing.
#pragma once

#include <map>
#include <string>
#include <vector>

class FileWatcher {
public:
    // Files are named relative to `root` (a folder that stays where it is); `quietSeconds` is
    // how long a file must go without events before its change is reported.
    explicit FileWatcher(std::string root = ".", double quietSeconds = 0.1);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // False when inotify could not be had: nothing will be reported.
    bool ok() const { return fd >= 0; }
    // Watches the file `path` (relative to the root, '/'-separated); it need not exist yet.
    void watch(const std::string& path);
    // Reads the events that have arrived (one non-blocking read) and answers the watched files
    // that changed and have been quiet since for the quiet time, each once, in the order they
    // were first watched. `now` is any steady clock in seconds.
    std::vector<std::string> poll(double now);

private:
    struct File {
        std::string path;
        std::string folder;  // relative to the root; "" for the root itself
        std::string name;
        bool pending = false;
        double lastEvent = 0.0;
    };
    struct Folder {
        int wd = -1;
        unsigned long long inode = 0;  // of the folder the watch was set on
    };

    void watchFolder(const std::string& folder);
    // Sets the watches again wherever a folder's path now names another folder (or one again).
    void resync();
    void handleEvent(int wd, unsigned mask, const char* name, double now);
    void markFolder(const std::string& folder, double now);  // every file at or below it
    void mark(File& file, double now);

    std::string root;
    double quiet;
    int fd = -1;
    std::vector<File> files;
    std::map<std::string, Folder> folders;    // by path relative to the root
    std::map<int, std::string> folderOfWatch;  // watch descriptor to folder
    int pendingCount = 0;
    bool needResync = false;
};
