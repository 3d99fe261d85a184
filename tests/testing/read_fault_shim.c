// Storage faults for a child process of the tests, loaded with LD_PRELOAD: reads, flushes and closes
// of chosen files fail with EIO the way a scratched disc or a failing drive makes them fail, while every
// other file of the process works as usual. A file is chosen by the end of its path as the kernel
// names the open descriptor (/proc/self/fd/N), so a test names it without knowing the descriptor.
//
//   CUSTODEX_READ_FAULT_SUFFIX    reads of a file whose path ends with this fail
//   CUSTODEX_READ_FAULT_AFTER     ... only from this byte of the file on (default 0: every read);
//                                 a read that starts before it stops short there, as a read up to a
//                                 bad sector does (a read bypassing the cache fails whole)
//   CUSTODEX_FSYNC_FAULT_SUFFIX   fsync and fdatasync of a file whose path ends with this fail, and
//                                 syncfs through a descriptor (of a folder) whose path ends with it
//   CUSTODEX_CLOSE_FAULT_SUFFIX   close of a file whose path ends with this releases the descriptor
//                                 and then fails, as a network file system reports a write it could
//                                 not complete
//   CUSTODEX_NO_HARD_LINKS=1      link and linkat fail with EPERM, as on a file system that keeps no
//                                 second names for a file (FAT, exFAT)
//
// Reads are judged by the file offset they start at, so nothing is counted per descriptor and a
// reused descriptor number cannot carry an old count. Descriptors without an offset (pipes,
// terminals) never end with a file name and are left alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static const char* setting(const char* name) {
  const char* value = getenv(name);
  return value != NULL && value[0] != '\0' ? value : NULL;
}

// Whether the open file's path ends with the suffix. errno is kept as it was, so that a caller
// looking at it after a call that succeeded finds nothing of this look.
static int pathEndsWith(int fd, const char* suffix) {
  if (suffix == NULL || fd < 0) return 0;
  const int saved = errno;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  errno = saved;
  if (n <= 0) return 0;
  path[n] = '\0';
  const size_t length = strlen(suffix);
  return (size_t)n >= length && memcmp(path + n - (ssize_t)length, suffix, length) == 0;
}

static int readFaulty(int fd) { return pathEndsWith(fd, setting("CUSTODEX_READ_FAULT_SUFFIX")); }

static off_t faultStart(void) {
  const char* after = setting("CUSTODEX_READ_FAULT_AFTER");
  return after == NULL ? 0 : (off_t)strtoll(after, NULL, 10);
}

// How many of `count` bytes of a faulty file from `offset` may be read: fewer than count when the
// range reaches the bad spot, -1 when it starts there.
// A read that bypasses the cache moves whole device blocks: one that reaches the bad spot fails as a
// whole, as the device's own error would make it.
static int bypassesCache(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_DIRECT) != 0;
}

static ssize_t readable(int fd, off_t offset, size_t count) {
  const off_t bad = faultStart();
  if (offset < 0 || offset >= bad) return -1;
  const off_t room = bad - offset;
  if ((off_t)count < room) return (ssize_t)count;
  return bypassesCache(fd) ? -1 : (ssize_t)room;
}

static ssize_t failed(void) {
  errno = EIO;
  return -1;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t read(int fd, void* buffer, size_t count) {
  if (readFaulty(fd)) {
    const ssize_t allowed = readable(fd, lseek(fd, 0, SEEK_CUR), count);
    if (allowed < 0) return failed();
    count = (size_t)allowed;
  }
  return NEXT(read)(fd, buffer, count);
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size) {
  (void)size;
  return read(fd, buffer, count);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  if (readFaulty(fd)) {
    const ssize_t allowed = readable(fd, offset, count);
    if (allowed < 0) return failed();
    count = (size_t)allowed;
  }
  return NEXT(pread64)(fd, buffer, count, offset);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) { return pread64(fd, buffer, count, offset); }

// A vector read of a faulty file is let through only when it stays before the bad spot as a whole;
// one that reaches it fails, which a caller must handle anyway.
static int vectorReachesFault(int fd, off_t offset, const struct iovec* vector, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += vector[i].iov_len;
  return readable(fd, offset, total) != (ssize_t)total;
}

ssize_t readv(int fd, const struct iovec* vector, int count) {
  if (readFaulty(fd) && vectorReachesFault(fd, lseek(fd, 0, SEEK_CUR), vector, count)) return failed();
  return NEXT(readv)(fd, vector, count);
}

ssize_t preadv64(int fd, const struct iovec* vector, int count, off_t offset) {
  if (readFaulty(fd) && vectorReachesFault(fd, offset, vector, count)) return failed();
  return NEXT(preadv64)(fd, vector, count, offset);
}

ssize_t preadv(int fd, const struct iovec* vector, int count, off_t offset) {
  return preadv64(fd, vector, count, offset);
}

static int flushFaulty(int fd) { return pathEndsWith(fd, setting("CUSTODEX_FSYNC_FAULT_SUFFIX")); }

int fsync(int fd) {
  if (flushFaulty(fd)) return (int)failed();
  return NEXT(fsync)(fd);
}

int fdatasync(int fd) {
  if (flushFaulty(fd)) return (int)failed();
  return NEXT(fdatasync)(fd);
}

int syncfs(int fd) {
  if (flushFaulty(fd)) return (int)failed();
  return NEXT(syncfs)(fd);
}

int close(int fd) {
  const int faulty = pathEndsWith(fd, setting("CUSTODEX_CLOSE_FAULT_SUFFIX"));
  const int rc = NEXT(close)(fd);
  if (faulty && rc == 0) return (int)failed();
  return rc;
}

static int noHardLinks(void) {
  const char* value = setting("CUSTODEX_NO_HARD_LINKS");
  return value != NULL && strcmp(value, "1") == 0;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (noHardLinks()) {
    errno = EPERM;
    return -1;
  }
  static int (*real)(int, const char*, int, const char*, int) = NULL;
  if (real == NULL) real = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  return real(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
  if (noHardLinks()) {
    errno = EPERM;
    return -1;
  }
  static int (*real)(const char*, const char*) = NULL;
  if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  return real(from, to);
}
