/* Linked into every program of the sanitizer build: dlclose leaves each library loaded.
 * Mesa unloads its driver when the last OpenGL context goes, and the leak checker, which runs
 * at exit, can then no longer name the library in the stacks of the memory the driver kept;
 * with the library still mapped, lsan.supp matches it by name. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
