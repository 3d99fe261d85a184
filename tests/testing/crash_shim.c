// FOR TESTS ONLY: an LD_PRELOAD library that kills its process right before the N-th call that
// changes storage, the way a power cut or a crash stops a program between any two of its steps.
//
//   CUSTODEX_CRASH_AT=N         SIGKILL on itself right before the N-th counted call (1 is the first)
//   CUSTODEX_CRASH_COUNT=FILE   at a normal exit, FILE gets the number of counted calls on its first
//                               line and their kinds in order on its second, one letter a call:
//                               w write, s flush, r rename, l link, m new folder, u removal
//
// Counted are the calls that leave something on the storage: writes to regular files (writes to
// pipes and terminals are left out, because how a progress display is cut into writes depends on
// the clock), flushes of files, folders and file systems, renames, links, new folders and removals.
// One counter serves every thread, so the N-th call is the same in every run of a deterministic job.
//
// Only calls that reach libc through its exported names are seen; glibc's own stdio writes are
// not, which is why the program writes its files with write() itself.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static atomic_long counted;
static long crashAt;  // 0: never
// The kinds of the first calls; a longer run gives its count alone and no kinds.
static char kinds[1 << 20];

// Read before main runs, so that no counted call escapes the setting.
__attribute__((constructor)) static void readSettings(void) {
  const char* at = getenv("CUSTODEX_CRASH_AT");
  if (at != NULL) crashAt = strtol(at, NULL, 10);
}

// The next definition of name after this library: libc's own.
static void* next(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  // Without the real call the run would go on pretending to write; stop it loudly instead.
  if (found == NULL) abort();
  return found;
}

// Every wrapper has libc's own prototype, so the wrapper's type is the real function's.
#define NEXT(name) \
  static __typeof__(&name) real_##name = NULL; \
  if (real_##name == NULL) real_##name = (__typeof__(&name))next(#name)

static void count(char kind) {
  const long number = atomic_fetch_add(&counted, 1) + 1;
  if (crashAt > 0 && number == crashAt) kill(getpid(), SIGKILL);
  if (number <= (long)sizeof kinds) kinds[number - 1] = kind;
}

static void countWriteOn(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) count('w');
}

ssize_t write(int fd, const void* buffer, size_t size) {
  NEXT(write);
  countWriteOn(fd);
  return real_write(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  NEXT(pwrite);
  countWriteOn(fd);
  return real_pwrite(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  NEXT(pwrite64);
  countWriteOn(fd);
  return real_pwrite64(fd, buffer, size, offset);
}

ssize_t writev(int fd, const struct iovec* pieces, int count_) {
  NEXT(writev);
  countWriteOn(fd);
  return real_writev(fd, pieces, count_);
}

int fsync(int fd) {
  NEXT(fsync);
  count('s');
  return real_fsync(fd);
}

int fdatasync(int fd) {
  NEXT(fdatasync);
  count('s');
  return real_fdatasync(fd);
}

int syncfs(int fd) {
  NEXT(syncfs);
  count('s');
  return real_syncfs(fd);
}

int rename(const char* from, const char* to) {
  NEXT(rename);
  count('r');
  return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  NEXT(renameat);
  count('r');
  return real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  NEXT(renameat2);
  count('r');
  return real_renameat2(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
  NEXT(link);
  count('l');
  return real_link(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  NEXT(linkat);
  count('l');
  return real_linkat(fromDir, from, toDir, to, flags);
}

int mkdir(const char* path, mode_t mode) {
  NEXT(mkdir);
  count('m');
  return real_mkdir(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
  NEXT(mkdirat);
  count('m');
  return real_mkdirat(dir, path, mode);
}

int unlink(const char* path) {
  NEXT(unlink);
  count('u');
  return real_unlink(path);
}

int unlinkat(int dir, const char* path, int flags) {
  NEXT(unlinkat);
  count('u');
  return real_unlinkat(dir, path, flags);
}

int rmdir(const char* path) {
  NEXT(rmdir);
  count('u');
  return real_rmdir(path);
}

int remove(const char* path) {
  NEXT(remove);
  count('u');
  return real_remove(path);
}

// Runs at a normal exit only: a killed run has no count to give.
__attribute__((destructor)) static void writeCount(void) {
  const char* file = getenv("CUSTODEX_CRASH_COUNT");
  if (file == NULL) return;
  NEXT(write);
  const long total = atomic_load(&counted);
  char line[32];
  const int length = snprintf(line, sizeof line, "%ld\n", total);
  const size_t known = total <= (long)sizeof kinds ? (size_t)total : 0;
  const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Short writes leave the file shorter than its count says, which the test reads as no count.
  (void)real_write(fd, line, (size_t)length);
  (void)real_write(fd, kinds, known);
  (void)real_write(fd, "\n", 1);
  close(fd);
}
