// Files replaced through a temporary file and a rename.
#include "sync/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

int FileCalls::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

ssize_t FileCalls::write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}

int FileCalls::fsync(int fd) {
    return ::fsync(fd);
}

int FileCalls::close(int fd) {
    return ::close(fd);
}

int FileCalls::rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int FileCalls::unlink(const char* path) {
    return ::unlink(path);
}

FileCalls& systemFileCalls() {
    static FileCalls calls;
    return calls;
}

namespace {

std::atomic<unsigned> temporaryCount{0};

std::filesystem::path folderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// A hidden name in the target's folder that no other writer, in this process or another, uses.
std::string temporaryPath(const std::string& target) {
    const std::string name = "." + std::filesystem::path(target).filename().string() + "." +
                             std::to_string(::getpid()) + "-" + std::to_string(++temporaryCount) + ".tmp";
    return (folderOf(target) / name).string();
}

}  // namespace

FileReplacement::FileReplacement(FileCalls& calls) : calls(calls) {}

FileReplacement::~FileReplacement() {
    discard();
}

bool FileReplacement::fail(const std::string& action, const std::string& path, int error) {
    discard();
    lastError = "cannot " + action + " " + path + ": " + std::strerror(error);
    return false;
}

// Writes every byte and flushes them to the disk; false with errno set when that fails.
bool FileReplacement::writeTemporary(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = calls.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;  // a write that makes no progress will never finish
            return false;
        }
        done += size_t(n);
    }
    return calls.fsync(fd) == 0;
}

bool FileReplacement::stage(const std::string& path, std::span<const uint8_t> bytes) {
    // A link is followed, so that the file it names is replaced and the link stays.
    std::error_code missing;
    const std::filesystem::path linked = std::filesystem::canonical(path, missing);
    const std::string target = missing ? path : linked.string();
    const std::string temporary = temporaryPath(target);
    const int fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail("write", path, errno);
    staged.push_back({target, temporary});
    // The new file keeps the permissions of the one it replaces.
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
    int error = writeTemporary(fd, bytes) ? 0 : errno;
    if (calls.close(fd) != 0 && error == 0)
        error = errno;
    return error == 0 || fail("write", path, error);
}

bool FileReplacement::stage(const std::string& path, std::string_view text) {
    return stage(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

namespace {

// A file's bytes, or nothing when it cannot be read (it does not exist).
std::optional<std::string> bytesOf(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool FileReplacement::commit() {
    // The targets as they are, to be put back when a later rename fails: a set is replaced
    // whole or not at all.
    std::vector<std::optional<std::string>> before;
    for (const Staged& s : staged)
        before.push_back(bytesOf(s.target));
    std::vector<std::filesystem::path> folders;
    for (size_t i = 0; i < staged.size(); ++i) {
        if (calls.rename(staged[i].temporary.c_str(), staged[i].target.c_str()) != 0) {
            const int error = errno;
            const std::string target = staged[i].target;
            for (size_t j = 0; j < i; ++j)
                putBack(staged[j].target, before[j]);
            staged.erase(staged.begin(), staged.begin() + std::ptrdiff_t(i));
            return fail("replace", target, error);
        }
        const std::filesystem::path folder = folderOf(staged[i].target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    staged.clear();
    // The renames reach the disk with their folders; a folder that cannot be flushed still
    // holds the new files, so this is done as well as it can be and not reported.
    for (const std::filesystem::path& folder : folders) {
        const int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd >= 0) {
            calls.fsync(fd);
            calls.close(fd);
        }
    }
    return true;
}

// A target renamed over before a later rename failed: its old bytes go back the same way, or
// the file goes when there was none. Done as well as the disk allows; the first error stands.
void FileReplacement::putBack(const std::string& target, const std::optional<std::string>& bytes) {
    if (!bytes) {
        calls.unlink(target.c_str());
        return;
    }
    FileReplacement restore(calls);
    if (restore.stage(target, std::string_view(*bytes)))
        restore.commit();
}

void FileReplacement::discard() {
    for (const Staged& s : staged)
        calls.unlink(s.temporary.c_str());
    staged.clear();
}

bool replaceFile(const std::string& path, std::span<const uint8_t> bytes, std::string& error, FileCalls& calls) {
    FileReplacement replacement(calls);
    if (replacement.stage(path, bytes) && replacement.commit())
        return true;
    error = replacement.error();
    return false;
}
