/*
 * Redirects the C stdout stream to a glibc cookie stream whose write callback records each chunk,
 * echoes it to the saved stream and forwards it to onWrite; the destructor puts the saved stream
 * back.
 */
#include "stdout_hook.h"

StdoutHook::StdoutHook(std::function<void(const std::string&)> onWrite) : onWrite_(std::move(onWrite)) {
    std::fflush(stdout);
    cookie_io_functions_t functions{};
    functions.write = &StdoutHook::write;
    hook_ = fopencookie(this, "w", functions);
    // Unbuffered, so each printf reaches write, and onWrite, straight away.
    setvbuf(hook_, nullptr, _IONBF, 0);
    saved_ = stdout;
    stdout = hook_;
}

StdoutHook::~StdoutHook() {
    stdout = saved_;
    std::fclose(hook_);
}

ssize_t StdoutHook::write(void* cookie, const char* data, size_t size) {
    auto* self = (StdoutHook*)cookie;
    const std::string chunk(data, size);
    self->text_ += chunk;
    std::fwrite(data, 1, size, self->saved_);  // still shown, so failure messages are not lost
    if (self->onWrite_)
        self->onWrite_(chunk);
    return (ssize_t)size;
}
