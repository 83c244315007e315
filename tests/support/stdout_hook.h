// Watches what a test's code writes to standard output while it runs.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>

// Replaces stdout by a stream that records everything written (and passes it on) and hands
// each chunk to `onWrite`, so a test can act in the middle of a call (answer a prompt, fix a file).
class StdoutHook {
public:
    explicit StdoutHook(std::function<void(const std::string&)> onWrite = {});
    ~StdoutHook();
    const std::string& text() const { return text_; }

private:
    static ssize_t write(void* cookie, const char* data, size_t size);
    std::function<void(const std::string&)> onWrite_;
    std::string text_;
    FILE* saved_ = nullptr;
    FILE* hook_ = nullptr;
};
