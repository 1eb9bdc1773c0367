// Loaded into a program under test with LD_PRELOAD: every fsync() of a
// regular file appends "<path> <size>\n" to the file NXR_FSYNC_TRACE names,
// after the real fsync succeeded. The size at each sync tells which lines of
// an appended file were on disk when. Nothing is recorded without the
// variable; the program's own fsync runs unchanged either way.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using FsyncFunction = int (*)(int);

extern "C" int fsync(int fd)
{
    static FsyncFunction real = nullptr;
    if (!real) real = reinterpret_cast<FsyncFunction>(dlsym(RTLD_NEXT, "fsync"));
    const int result = real ? real(fd) : -1;
    const char* trace = getenv("NXR_FSYNC_TRACE");
    struct stat st;
    if (result != 0 || !trace || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return result;

    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return result;
    path[n] = '\0';
    char line[PATH_MAX + 32];
    const int len =
        snprintf(line, sizeof line, "%s %lld\n", path, static_cast<long long>(st.st_size));
    const int out = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return result;
    // One write per record: workers on several threads sync at once.
    if (len > 0 && write(out, line, static_cast<size_t>(len)) < 0) {
        // Nothing to be done: the test sees the record missing.
    }
    close(out);
    return result;
}
