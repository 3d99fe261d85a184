// Loaded with LD_PRELOAD into fuseiso (the ISO 9660 file system the disc tests mount) so that a read
// of an unreadable sector of the image reaches the reading program as EIO, as the kernel's own ISO
// 9660 driver reports it from a damaged disc. fuseiso returns -1 from its read when reading the image
// fails, which FUSE hands on as EPERM; nothing else makes its read fail, so the shim turns every
// failure of that one operation into EIO and leaves all else alone.
//
// fuseiso (Debian 20070708) is built against the FUSE 2.2 interface: it passes its operations to
// fuse_main_real_compat22. The operations table begins in every FUSE 2 version with the same sixteen
// entries, read being the sixteenth; only that entry is replaced, in a copy of the table.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

typedef int (*read_operation)(const char*, char*, size_t, off_t, void*);
typedef int (*main_entry)(int, char**, const void*, size_t);

enum { kReadEntry = 15 };

static read_operation real_read;

static int read_reporting_eio(const char* path, char* buffer, size_t size, off_t offset, void* file) {
  const int result = real_read(path, buffer, size, offset, file);
  return result < 0 ? -EIO : result;
}

int fuse_main_real_compat22(int argc, char** argv, const void* operations, size_t size) {
  main_entry real_main = (main_entry)dlvsym(RTLD_NEXT, "fuse_main_real_compat22", "FUSE_2.5");
  if (real_main == NULL) real_main = (main_entry)dlsym(RTLD_NEXT, "fuse_main_real_compat22");
  if (real_main == NULL || size < (kReadEntry + 1) * sizeof(void (*)(void))) {
    fprintf(stderr, "fuseiso shim: no FUSE 2 entry to wrap\n");
    return 1;
  }
  void (**copy)(void) = malloc(size);
  if (copy == NULL) return 1;
  memcpy(copy, operations, size);
  real_read = (read_operation)copy[kReadEntry];
  if (real_read != NULL) copy[kReadEntry] = (void (*)(void))read_reporting_eio;
  return real_main(argc, argv, copy, size);
}
