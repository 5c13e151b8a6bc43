/* A preloaded library (LD_PRELOAD) that makes the disk misbehave for some
 * files of the process it is loaded into, to test how a program handles it.
 * A file is chosen by a text that its path holds; a text ending in '$' must
 * end the path. The path of an open descriptor is the one it has now (a
 * renamed file is matched by its new name).
 *
 * A disk that fills up:
 *   TYKO_FULL_DISK_MATCH   writes to files whose path matches count
 *   TYKO_FULL_DISK_AFTER   their disk holds N bytes: a write that reaches
 *                          past N writes what fits and the next one fails
 *                          with ENOSPC, as on a full disk (rewrites below N
 *                          succeed)
 *   TYKO_FULL_DISK_SIGNAL  instead of failing, send this signal to the
 *                          process once, when N is first reached
 *
 * A call that fails:
 *   TYKO_FAIL_MATCH        calls on files whose path matches count (for
 *                          open and openat, the path as given, joined to
 *                          the directory's for openat)
 *   TYKO_FAIL_CALL         which call: open, close, read, pread, pwrite, fsync,
 *                          sync_file_range, ftruncate, fflush, fclose (a
 *                          failed one still closes the stream), mkdir,
 *                          unlink (unlink and unlinkat,
 *                          the path being the one removed) or rename
 *                          (rename and renameat, the path being the one
 *                          renamed)
 *   TYKO_FAIL_AT           the Nth such call fails (1 for the first; 0 or
 *                          unset: none)
 *   TYKO_FAIL_TIMES        and so many from there (default 1; 0: every one)
 *   TYKO_FAIL_OFFSET       only pread and pwrite calls at this offset count
 *   TYKO_FAIL_ERRNO        with this errno (default EIO); a failed close
 *                          still closes the descriptor, as close(2) does
 *   TYKO_FAIL_SIGNAL       instead of failing, the chosen calls succeed and
 *                          this signal is sent to the process right after
 *                          each of them, from the thread that made it
 *
 * Permissions, whoever runs the process (root too):
 *   TYKO_UNREADABLE_MATCH  an open() or openat() for reading (O_RDONLY or
 *                          O_RDWR, not O_PATH) of a path that matches fails
 *                          with EACCES, as for a file or directory whose
 *                          mode lets its owner write to it, not read it (the
 *                          path matched is made absolute, without a
 *                          trailing "/.")
 *
 * Free space:
 *   TYKO_FREE_SPACE        statvfs() reports this many bytes free (f_bavail)
 *                          on every file system, whatever it holds
 *   TYKO_FREE_SPACE_FROM   from its Nth call on (1, the default, for the
 *                          first); the calls before report the real space
 *
 * A record of opens:
 *   TYKO_OPEN_LOG          each open() or openat() of a path that matches
 *                          TYKO_OPEN_MATCH appends "<flags in hex> <path>"
 *                          to this file
 *
 * Only the calls named here are replaced: write, pwrite, read, pread,
 * close and open are what HDF5's default file driver uses (openat what
 * opens in a directory held open), fsync what a
 * program uses to put a file on disk, sync_file_range what starts that
 * ahead of time, ftruncate what cuts an open file,
 * fflush and fclose what its buffered streams use,
 * mkdir, unlink and unlinkat what it makes and removes its working files
 * with, rename and renameat what gives a finished file its name, statvfs
 * what it asks the free space with. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

/* Declares real_<name>, the next definition of `name` (libc's). */
#define REAL(name, result, arguments) \
    static result(*real_##name) arguments; \
    if (real_##name == NULL) { \
        real_##name = (result(*) arguments)dlsym(RTLD_NEXT, #name); \
    }

static atomic_int signalled;
static atomic_ulong calls;
static atomic_ulong statvfsCalls;

static int pathMatches(const char* path, const char* match) {
    if (match == NULL || *match == '\0') {
        return 0;
    }
    const size_t length = strlen(match);
    if (match[length - 1] != '$') {
        return strstr(path, match) != NULL;
    }
    const size_t pathLength = strlen(path);
    return pathLength >= length - 1 && strncmp(path + pathLength - (length - 1), match, length - 1) == 0;
}

static unsigned long number(const char* variable, unsigned long fallback) {
    const char* text = getenv(variable);
    return text != NULL && *text != '\0' ? strtoul(text, NULL, 10) : fallback;
}

/* Whether this call of `call` on the file at `path` (at `offset`, -1 for
 * calls without one) is one of the chosen calls. */
static int chosenCall(const char* call, const char* path, off_t offset) {
    const char* chosen = getenv("TYKO_FAIL_CALL");
    if (chosen == NULL || strcmp(chosen, call) != 0 || !pathMatches(path, getenv("TYKO_FAIL_MATCH"))) {
        return 0;
    }
    const char* at_offset = getenv("TYKO_FAIL_OFFSET");
    if (offset >= 0 && at_offset != NULL && *at_offset != '\0' && (off_t)strtoll(at_offset, NULL, 10) != offset) {
        return 0;
    }
    const unsigned long at = number("TYKO_FAIL_AT", 0);
    const unsigned long times = number("TYKO_FAIL_TIMES", 1);
    const unsigned long n = atomic_fetch_add(&calls, 1) + 1;
    return at != 0 && n >= at && (times == 0 || n < at + times);
}

static int signalling(void) {
    const char* sig = getenv("TYKO_FAIL_SIGNAL");
    return sig != NULL && *sig != '\0';
}

/* After a chosen call made with TYKO_FAIL_SIGNAL set: the signal, to the
 * calling thread, which delivers it as soon as the thread does not block it. */
static void sendSignal(void) {
    const int error = errno;
    raise(atoi(getenv("TYKO_FAIL_SIGNAL")));
    errno = error;
}

/* Whether this call fails, sets errno when so; a chosen call with
 * TYKO_FAIL_SIGNAL set is told by *signal instead, for the caller to send
 * the signal once it has made the call. */
static int failingPath(const char* call, const char* path, off_t offset, int* signal) {
    *signal = 0;
    if (!chosenCall(call, path, offset)) {
        return 0;
    }
    if (signalling()) {
        *signal = 1;
        return 0;
    }
    errno = (int)number("TYKO_FAIL_ERRNO", EIO);
    return 1;
}

static int fdPath(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = fd >= 0 ? readlink(link, path, size - 1) : -1;
    if (n <= 0) {
        return 0;
    }
    path[n] = '\0';
    return 1;
}

/* The same for a call on fd. */
static int failing(const char* call, int fd, off_t offset, int* signal) {
    char path[4096];
    *signal = 0;
    return getenv("TYKO_FAIL_CALL") != NULL && fdPath(fd, path, sizeof(path)) &&
           failingPath(call, path, offset, signal);
}

static int fdMatches(int fd, const char* variable) {
    char path[4096];
    return getenv(variable) != NULL && fdPath(fd, path, sizeof(path)) && pathMatches(path, getenv(variable));
}

/* How many of the `count` bytes at `offset` may be written to fd: all of
 * them, fewer at the limit, or -1 with errno ENOSPC past it. */
static ssize_t allowance(int fd, size_t count, off_t offset) {
    if (count == 0 || !fdMatches(fd, "TYKO_FULL_DISK_MATCH")) {
        return (ssize_t)count;
    }
    const unsigned long long limit = number("TYKO_FULL_DISK_AFTER", 0);
    const unsigned long long before = (unsigned long long)offset;
    if (before + count <= limit) {
        return (ssize_t)count;
    }
    const char* sig = getenv("TYKO_FULL_DISK_SIGNAL");
    if (sig != NULL && *sig != '\0') {
        if (atomic_exchange(&signalled, 1) == 0) {
            kill(getpid(), atoi(sig));
        }
        return (ssize_t)count;
    }
    if (before < limit) {
        return (ssize_t)(limit - before);
    }
    errno = ENOSPC;
    return -1;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    REAL(write, ssize_t, (int, const void*, size_t));
    const ssize_t allowed = allowance(fd, count, lseek(fd, 0, SEEK_CUR));
    return allowed < 0 ? -1 : real_write(fd, buffer, (size_t)allowed);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    REAL(pwrite, ssize_t, (int, const void*, size_t, off_t));
    int signal;
    if (failing("pwrite", fd, offset, &signal)) {
        return -1;
    }
    const ssize_t allowed = allowance(fd, count, offset);
    const ssize_t result = allowed < 0 ? -1 : real_pwrite(fd, buffer, (size_t)allowed, offset);
    if (signal) {
        sendSignal();
    }
    return result;
}

/* Returns -1 when `chosen` (a failing...() call given &signal) says the
 * call fails; otherwise makes the call `real`, signalled after when so. */
#define CHOSEN_CALL(chosen, real) \
    do { \
        int signal; \
        if (chosen) { \
            return -1; \
        } \
        const __auto_type result = real; \
        if (signal) { \
            sendSignal(); \
        } \
        return result; \
    } while (0)

/* A chosen call on fd (at `offset`, -1 for calls without one) fails, or
 * is made and then signalled. */
#define FD_CALL(call, fd, offset, real) CHOSEN_CALL(failing(call, fd, offset, &signal), real)

ssize_t read(int fd, void* buffer, size_t count) {
    REAL(read, ssize_t, (int, void*, size_t));
    FD_CALL("read", fd, -1, real_read(fd, buffer, count));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    REAL(pread, ssize_t, (int, void*, size_t, off_t));
    FD_CALL("pread", fd, offset, real_pread(fd, buffer, count, offset));
}

/* A chosen close fails, or is signalled, after it is made: a failed
 * close(2) still closes. */
#define CLOSE_CALL(call, fd, real, failure) \
    do { \
        int signal; \
        const int fail = failing(call, fd, -1, &signal); \
        const int error = errno; \
        const int result = real; \
        if (signal) { \
            sendSignal(); \
        } \
        if (fail) { \
            errno = error; \
            return failure; \
        } \
        return result; \
    } while (0)

int close(int fd) {
    REAL(close, int, (int));
    CLOSE_CALL("close", fd, real_close(fd), -1);
}

int fsync(int fd) {
    REAL(fsync, int, (int));
    FD_CALL("fsync", fd, -1, real_fsync(fd));
}

int sync_file_range(int fd, off_t offset, off_t count, unsigned int flags) {
    REAL(sync_file_range, int, (int, off_t, off_t, unsigned int));
    FD_CALL("sync_file_range", fd, -1, real_sync_file_range(fd, offset, count, flags));
}

int ftruncate(int fd, off_t length) {
    REAL(ftruncate, int, (int, off_t));
    FD_CALL("ftruncate", fd, -1, real_ftruncate(fd, length));
}

int fflush(FILE* stream) {
    REAL(fflush, int, (FILE*));
    int signal = 0;
    if (stream != NULL && failing("fflush", fileno(stream), -1, &signal)) {
        return EOF;
    }
    const int result = real_fflush(stream);
    if (signal) {
        sendSignal();
    }
    return result;
}

/* A stream's close, which closes its descriptor inside the C library. */
int fclose(FILE* stream) {
    REAL(fclose, int, (FILE*));
    CLOSE_CALL("fclose", stream != NULL ? fileno(stream) : -1, real_fclose(stream), EOF);
}

/* The path of `name` in the directory open as `directory` (AT_FDCWD: the
 * working directory, as given). */
static void pathAt(int directory, const char* name, char* path, size_t size) {
    if (name[0] == '/' || !fdPath(directory, path, size - strlen(name) - 1)) {
        snprintf(path, size, "%s", name);
    } else {
        strcat(strcat(path, "/"), name);
    }
}

/* A chosen mkdir, unlink or unlinkat of `path`: fails, or is made and then
 * signalled. */
#define PATH_CALL(call, path, real) CHOSEN_CALL(failingPath(call, path, -1, &signal), real)

int mkdir(const char* path, mode_t mode) {
    REAL(mkdir, int, (const char*, mode_t));
    PATH_CALL("mkdir", path, real_mkdir(path, mode));
}

int unlink(const char* path) {
    REAL(unlink, int, (const char*));
    PATH_CALL("unlink", path, real_unlink(path));
}

int unlinkat(int directory, const char* name, int flags) {
    REAL(unlinkat, int, (int, const char*, int));
    char path[4096];
    pathAt(directory, name, path, sizeof(path));
    PATH_CALL("unlink", path, real_unlinkat(directory, name, flags));
}

int rename(const char* from, const char* to) {
    REAL(rename, int, (const char*, const char*));
    PATH_CALL("rename", from, real_rename(from, to));
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    REAL(renameat, int, (int, const char*, int, const char*));
    char path[4096];
    pathAt(fromDirectory, from, path, sizeof(path));
    PATH_CALL("rename", path, real_renameat(fromDirectory, from, toDirectory, to));
}

/* Appends "<flags in hex> <path>" to TYKO_OPEN_LOG when the path matches. */
static void logOpen(const char* path, int flags) {
    const char* log = getenv("TYKO_OPEN_LOG");
    if (log == NULL || *log == '\0' || !pathMatches(path, getenv("TYKO_OPEN_MATCH"))) {
        return;
    }
    REAL(open, int, (const char*, int, ...));
    char line[4200];
    const int length = snprintf(line, sizeof(line), "%x %s\n", (unsigned)flags, path);
    const int out = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
        REAL(write, ssize_t, (int, const void*, size_t));
        if (real_write(out, line, (size_t)length) < 0) {
            /* The record is lost; the open itself goes on. */
        }
        REAL(close, int, (int));
        real_close(out);
    }
}

/* Whether an open of `path` with `flags` is refused as unreadable. */
static int unreadable(const char* path, int flags) {
    const char* match = getenv("TYKO_UNREADABLE_MATCH");
    if (match == NULL || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_WRONLY) {
        return 0;
    }
    char trimmed[8200];
    char directory[4096];
    if (path[0] != '/' && getcwd(directory, sizeof(directory)) != NULL) {
        snprintf(trimmed, sizeof(trimmed), "%s/%s", directory, path);
    } else {
        snprintf(trimmed, sizeof(trimmed), "%s", path);
    }
    size_t length = strlen(trimmed);
    if (length > 2 && strcmp(trimmed + length - 2, "/.") == 0) {
        length -= 2;
        trimmed[length] = '\0';
    }
    if (length > 1 && strcmp(trimmed + length - 1, "/") == 0) {
        trimmed[length - 1] = '\0';
    }
    if (!pathMatches(trimmed, match)) {
        return 0;
    }
    errno = EACCES;
    return 1;
}

static mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    REAL(open, int, (const char*, int, ...));
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    logOpen(path, flags);
    int signal;
    if (unreadable(path, flags) || failingPath("open", path, -1, &signal)) {
        return -1;
    }
    const int fd = real_open(path, flags, mode);
    if (signal) {
        sendSignal();
    }
    return fd;
}

int openat(int directory, const char* name, int flags, ...) {
    REAL(openat, int, (int, const char*, int, ...));
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    char path[4096];
    pathAt(directory, name, path, sizeof(path));
    logOpen(path, flags);
    int signal;
    if (unreadable(path, flags) || failingPath("open", path, -1, &signal)) {
        return -1;
    }
    const int fd = real_openat(directory, name, flags, mode);
    if (signal) {
        sendSignal();
    }
    return fd;
}

int statvfs(const char* path, struct statvfs* info) {
    REAL(statvfs, int, (const char*, struct statvfs*));
    const int status = real_statvfs(path, info);
    const char* free = getenv("TYKO_FREE_SPACE");
    const unsigned long call = atomic_fetch_add(&statvfsCalls, 1) + 1;
    if (status == 0 && free != NULL && *free != '\0' && info->f_frsize != 0 &&
        call >= number("TYKO_FREE_SPACE_FROM", 1)) {
        info->f_bavail = (fsblkcnt_t)(strtoull(free, NULL, 10) / info->f_frsize);
    }
    return status;
}
