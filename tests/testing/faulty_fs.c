// A damaged medium for the tests: a read-only FUSE view of a folder in which reads that touch chosen
// byte ranges of chosen files fail with EIO, for any program that reads through the mount, the way
// unreadable sectors of a scratched or decayed disc fail. The ranges are widened to whole 2,048-byte
// sectors, the unit in which an optical drive gives up. A fault may heal after a number of failed
// reads of it, as a marginal sector that a drive reads on a later try.
//
//   custodex-faulty-fs [--log FILE] SOURCE FAULT_TABLE MOUNT_POINT
//
// FAULT_TABLE holds one fault a line, fields separated by tabs (a path may hold spaces):
//
//   PATH <tab> OFFSET <tab> LENGTH [<tab> HEAL_AFTER]
//
// PATH is relative to SOURCE ('/'-separated), OFFSET and LENGTH in bytes (LENGTH > 0), HEAL_AFTER the
// number of reads touching the fault that fail before it reads (absent or 0: never heals). Empty
// lines and lines starting with '#' are ignored. The table is read again whenever it changed (another
// inode, size or time of change), checked at every open and read, so a test may replace it while
// mounted; a fault that stays in the table keeps its count of failed reads. Replace the table by
// renaming a complete new file over it, never by writing it in place.
//
// With --log, every read is appended to FILE as one line: PATH <tab> OFFSET <tab> SIZE <tab> ok|EIO,
// so that a test can see how a reader went over a file (retries, sector-sized reads after damage).
//
// Every read reaches this process: files are opened with direct I/O and nothing is cached, so a read
// arrives at the size and offset the program asked for (split only above the kernel's largest request,
// 1 MiB here) and is never merged into pages that would hide a sector. It runs in the foreground and
// single-threaded; SIGTERM or `fusermount3 -u MOUNT_POINT` ends it and removes the mount.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <inttypes.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

enum { kSector = 2048 };

struct fault {
  char* path;           // relative to the source, no leading '/'
  uint64_t begin, end;  // widened to whole sectors
  unsigned heal_after;  // 0: never heals
  unsigned failures;    // reads of it that failed so far
};

static struct {
  int source;  // the source folder, every access relative to it
  char* table_path;
  struct stat table_seen;  // the table as last read, to notice a replacement
  struct fault* faults;
  size_t count;
  int table_broken;  // the table could not be read: every read fails with EBADMSG
  FILE* log;
} state;

static void free_faults(struct fault* faults, size_t count) {
  for (size_t i = 0; i < count; ++i) free(faults[i].path);
  free(faults);
}

static int parse_number(const char* text, uint64_t* value) {
  if (text == NULL || *text < '0' || *text > '9') return -1;
  char* end = NULL;
  errno = 0;
  const unsigned long long parsed = strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return -1;
  *value = parsed;
  return 0;
}

// One table line into a fault; -1 with a message when it is malformed.
static int parse_line(char* line, unsigned number, struct fault* out) {
  char* fields[5] = {0};
  int n = 0;
  for (char* field = line; field != NULL && n < 5;) {
    fields[n++] = field;
    char* tab = strchr(field, '\t');
    if (tab != NULL) *tab++ = '\0';
    field = tab;
  }
  uint64_t offset = 0, length = 0, heal = 0;
  if (n < 3 || n > 4 || fields[0][0] == '\0' || fields[0][0] == '/' || parse_number(fields[1], &offset) != 0 ||
      parse_number(fields[2], &length) != 0 || length == 0 || (n == 4 && parse_number(fields[3], &heal) != 0) ||
      heal > UINT_MAX || length > UINT64_MAX / 2 || offset > UINT64_MAX / 2) {
    fprintf(stderr, "custodex-faulty-fs: %s:%u: expected PATH<tab>OFFSET<tab>LENGTH[<tab>HEAL_AFTER]\n",
            state.table_path, number);
    return -1;
  }
  out->path = strdup(fields[0]);
  out->begin = offset / kSector * kSector;
  out->end = (offset + length + kSector - 1) / kSector * kSector;
  out->heal_after = (unsigned)heal;
  out->failures = 0;
  return out->path != NULL ? 0 : -1;
}

static int read_table(struct fault** faults, size_t* count) {
  FILE* file = fopen(state.table_path, "r");
  if (file == NULL) {
    fprintf(stderr, "custodex-faulty-fs: %s: %s\n", state.table_path, strerror(errno));
    return -1;
  }
  struct fault* list = NULL;
  size_t n = 0, capacity = 0;
  char* line = NULL;
  size_t line_capacity = 0;
  ssize_t got;
  unsigned number = 0;
  int status = 0;
  while ((got = getline(&line, &line_capacity, file)) >= 0) {
    ++number;
    if (got > 0 && line[got - 1] == '\n') line[--got] = '\0';
    if (got == 0 || line[0] == '#') continue;
    if (n == capacity) {
      capacity = capacity == 0 ? 8 : capacity * 2;
      struct fault* grown = realloc(list, capacity * sizeof *list);
      if (grown == NULL) {
        status = -1;
        break;
      }
      list = grown;
    }
    if (parse_line(line, number, &list[n]) != 0) {
      status = -1;
      break;
    }
    ++n;
  }
  free(line);
  fclose(file);
  if (status != 0) {
    free_faults(list, n);
    return -1;
  }
  *faults = list;
  *count = n;
  return 0;
}

static int same_fault(const struct fault* a, const struct fault* b) {
  return a->begin == b->begin && a->end == b->end && a->heal_after == b->heal_after && strcmp(a->path, b->path) == 0;
}

// Reads the table again when it was replaced; a fault still in it keeps its count.
static void refresh_table(void) {
  struct stat now;
  if (stat(state.table_path, &now) != 0) {
    if (!state.table_broken) fprintf(stderr, "custodex-faulty-fs: %s: %s\n", state.table_path, strerror(errno));
    state.table_broken = 1;
    return;
  }
  if (now.st_ino == state.table_seen.st_ino && now.st_size == state.table_seen.st_size &&
      now.st_ctim.tv_sec == state.table_seen.st_ctim.tv_sec && now.st_ctim.tv_nsec == state.table_seen.st_ctim.tv_nsec)
    return;
  struct fault* faults = NULL;
  size_t count = 0;
  if (read_table(&faults, &count) != 0) {
    state.table_broken = 1;
    state.table_seen = now;
    return;
  }
  for (size_t i = 0; i < count; ++i)
    for (size_t j = 0; j < state.count; ++j)
      if (same_fault(&faults[i], &state.faults[j])) faults[i].failures = state.faults[j].failures;
  free_faults(state.faults, state.count);
  state.faults = faults;
  state.count = count;
  state.table_broken = 0;
  state.table_seen = now;
}

// The path FUSE names ("/a/b") relative to the source ("a/b"; "." for the root).
static const char* relative(const char* path) {
  while (*path == '/') ++path;
  return *path == '\0' ? "." : path;
}

// Whether a read of [offset, offset + size) of the file must fail; counts it against every live fault
// it touches.
static int read_fails(const char* path, uint64_t offset, size_t size) {
  int fails = 0;
  for (size_t i = 0; i < state.count; ++i) {
    struct fault* f = &state.faults[i];
    if (strcmp(f->path, path) != 0 || offset >= f->end || offset + size <= f->begin) continue;
    if (f->heal_after != 0 && f->failures >= f->heal_after) continue;
    ++f->failures;
    fails = 1;
  }
  return fails;
}

static void log_read(const char* path, uint64_t offset, size_t size, const char* outcome) {
  if (state.log == NULL) return;
  fprintf(state.log, "%s\t%" PRIu64 "\t%zu\t%s\n", path, offset, size, outcome);
  fflush(state.log);
}

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  cfg->use_ino = 1;
  // A test may change the source between reads; nothing it shows is kept.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return NULL;
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  if (fi != NULL) return fstat((int)fi->fh, st) == 0 ? 0 : -errno;
  return fstatat(state.source, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fs_readlink(const char* path, char* buffer, size_t size) {
  const ssize_t n = readlinkat(state.source, relative(path), buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = '\0';
  return 0;
}

static int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  const int fd = openat(state.source, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == NULL) {
    const int error = errno;
    close(fd);
    return -error;
  }
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    struct stat st = {0};
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &st, 0, 0) != 0) break;
  }
  closedir(dir);
  return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = openat(state.source, relative(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  fi->keep_cache = 0;
  refresh_table();
  return 0;
}

static int fs_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  refresh_table();
  const char* name = relative(path);
  if (state.table_broken) {
    log_read(name, (uint64_t)offset, size, "EBADMSG");
    return -EBADMSG;
  }
  if (read_fails(name, (uint64_t)offset, size)) {
    log_read(name, (uint64_t)offset, size, "EIO");
    return -EIO;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread((int)fi->fh, buffer + done, size - done, offset + (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += (size_t)n;
  }
  log_read(name, (uint64_t)offset, size, "ok");
  return (int)done;
}

static int fs_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int fs_statfs(const char* path, struct statvfs* st) {
  (void)path;
  return fstatvfs(state.source, st) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .init = fs_init,
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .readdir = fs_readdir,
    .open = fs_open,
    .read = fs_read,
    .release = fs_release,
    .statfs = fs_statfs,
};

static int usage(void) {
  fprintf(stderr, "usage: custodex-faulty-fs [--log FILE] SOURCE FAULT_TABLE MOUNT_POINT\n");
  return 2;
}

int main(int argc, char** argv) {
  int at = 1;
  const char* log_path = NULL;
  if (at + 1 < argc && strcmp(argv[at], "--log") == 0) {
    log_path = argv[at + 1];
    at += 2;
  }
  if (argc - at != 3) return usage();
  const char* source = argv[at];
  // Absolute, since the file system runs from the root folder once mounted.
  state.table_path = realpath(argv[at + 1], NULL);
  if (state.table_path == NULL) {
    fprintf(stderr, "custodex-faulty-fs: %s: %s\n", argv[at + 1], strerror(errno));
    return 1;
  }
  char* mount_point = argv[at + 2];

  state.source = open(source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state.source < 0) {
    fprintf(stderr, "custodex-faulty-fs: %s: %s\n", source, strerror(errno));
    return 1;
  }
  if (stat(state.table_path, &state.table_seen) != 0 || read_table(&state.faults, &state.count) != 0) return 1;
  if (log_path != NULL) {
    state.log = fopen(log_path, "ae");
    if (state.log == NULL) {
      fprintf(stderr, "custodex-faulty-fs: %s: %s\n", log_path, strerror(errno));
      return 1;
    }
  }

  // Other accounts may read through it only when root mounts it (a test may read as "nobody"); the
  // permissions are the source's own, checked by the kernel.
  const char* options = geteuid() == 0 ? "ro,default_permissions,allow_other,fsname=custodex-faulty"
                                       : "ro,default_permissions,fsname=custodex-faulty";
  char* fuse_argv[] = {argv[0], mount_point, "-f", "-s", "-o", (char*)options, NULL};
  const int status = fuse_main(6, fuse_argv, &operations, NULL);
  free_faults(state.faults, state.count);
  if (state.log != NULL) fclose(state.log);
  close(state.source);
  free(state.table_path);
  return status;
}
