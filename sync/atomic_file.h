// Replacing files so that no reader ever finds one half written: the new bytes go to a
// temporary file beside the target, and one rename puts it in the target's place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The file-system calls a replacement makes, each with its POSIX namesake's result and errno,
// so that a test can make one of them fail on a real folder: a write that finds the disk full,
// an open that a read-only folder refuses.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
};

// The calls as the system makes them.
FileCalls& systemFileCalls();

// A set of files replaced together. stage() writes a file's new bytes in full to a temporary
// file in the target's folder (the rename then stays within one file system) and flushes it to
// the disk; commit() renames every staged file over its target, in staging order. Each target
// is then either its old self or its new self, never half written. A failed stage, or a
// replacement dropped without commit, removes the temporaries and leaves every target alone.
// A rename that fails in commit() puts the targets renamed before it back as they were, so the
// set is replaced whole or not at all.
// A target that is a symbolic link has the file it names replaced; the link stays.
class FileReplacement {
public:
    explicit FileReplacement(FileCalls& calls = systemFileCalls());
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False, with error() naming the file and the reason, when the bytes cannot be written;
    // every temporary staged so far is removed then.
    bool stage(const std::string& path, std::span<const uint8_t> bytes);
    bool stage(const std::string& path, std::string_view text);
    // False when a rename fails; the targets renamed before it are then put back.
    bool commit();
    // Removes the temporaries not yet renamed.
    void discard();
    // "cannot write PATH: REASON" after a failure.
    const std::string& error() const { return lastError; }

private:
    struct Staged {
        std::string target;
        std::string temporary;
    };

    bool fail(const std::string& action, const std::string& path, int error);
    bool writeTemporary(int fd, std::span<const uint8_t> bytes);
    void putBack(const std::string& target, const std::optional<std::string>& bytes);

    FileCalls& calls;
    std::vector<Staged> staged;
    std::string lastError;
};

// Replaces one file the same way; false with the reason.
bool replaceFile(const std::string& path, std::span<const uint8_t> bytes, std::string& error,
                 FileCalls& calls = systemFileCalls());
