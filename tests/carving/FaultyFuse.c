/* A one-file FUSE file system for tests: serves BACKING as /image, read-only,
 * and fails every read that touches one of the listed 512-byte sectors with
 * EIO (after returning the good bytes before it), as a disk with bad sectors
 * does. Reads bypass the page cache, so each read reaches this program.
 *
 * With KV_FAULTY_FUSE_LOG set, each failed read is appended to that file as
 * "OFFSET SIZE", so a test can count how often bad sectors were asked for.
 * With KV_FAULTY_FUSE_GONE_FROM=SECTOR, every read from that sector on fails
 * with ENXIO, as a device that was detached does. With KV_FAULTY_FUSE_HOLD=
 * FILE, reads wait while FILE exists, so a test can hold a scan running;
 * with KV_FAULTY_FUSE_HELD=MARKER too, MARKER is made when a read begins
 * to wait, so the test knows the reader is held.
 *
 * usage: kv_faulty_fuse BACKING SECTOR[,SECTOR...] MOUNTPOINT
 */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int g_fd = -1;
static off_t g_size;
static uint64_t* g_bad;
static int g_badCount;
static FILE* g_log;
static uint64_t g_goneFrom = UINT64_MAX;
static const char* g_hold;
static const char* g_held;

static int Getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/image") == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = g_size;
        return 0;
    }
    return -ENOENT;
}

static int Readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags)
{
    (void)off;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "image", NULL, 0, 0);
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi)
{
    if (strcmp(path, "/image") != 0) return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    fi->direct_io = 1;
    return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    (void)path;
    (void)fi;
    if (off >= g_size) return 0;
    if ((off_t)size > g_size - off) size = (size_t)(g_size - off);
    uint64_t first = (uint64_t)off / 512, last = ((uint64_t)off + size - 1) / 512;
    if (g_hold && g_held && access(g_hold, F_OK) == 0) {
        int marker = open(g_held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (marker >= 0) close(marker);
    }
    while (g_hold && access(g_hold, F_OK) == 0) usleep(2000);
    if (first >= g_goneFrom) return -ENXIO;
    if (last >= g_goneFrom) {
        size = (size_t)(g_goneFrom * 512 - (uint64_t)off);
        last = g_goneFrom - 1;
    }
    uint64_t firstBad = UINT64_MAX;
    for (int i = 0; i < g_badCount; ++i)
        if (g_bad[i] >= first && g_bad[i] <= last && g_bad[i] < firstBad) firstBad = g_bad[i];
    if (firstBad != UINT64_MAX) {
        if (firstBad == first) {
            if (g_log) {
                fprintf(g_log, "%lld %zu\n", (long long)off, size);
                fflush(g_log);
            }
            return -EIO;
        }
        size = (size_t)(firstBad * 512 - (uint64_t)off);
    }
    ssize_t n = pread(g_fd, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static const struct fuse_operations kOps = {
    .getattr = Getattr,
    .open = Open,
    .read = Read,
    .readdir = Readdir,
};

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: kv_faulty_fuse BACKING SECTOR[,SECTOR...] MOUNTPOINT\n");
        return 2;
    }
    g_fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (g_fd < 0) {
        perror(argv[1]);
        return 1;
    }
    g_size = lseek(g_fd, 0, SEEK_END);
    const char* log = getenv("KV_FAULTY_FUSE_LOG");
    if (log && *log) g_log = fopen(log, "a");
    const char* gone = getenv("KV_FAULTY_FUSE_GONE_FROM");
    if (gone && *gone) g_goneFrom = strtoull(gone, NULL, 10);
    const char* hold = getenv("KV_FAULTY_FUSE_HOLD");
    if (hold && *hold) g_hold = hold;
    const char* held = getenv("KV_FAULTY_FUSE_HELD");
    if (held && *held) g_held = held;
    size_t most = 1;
    for (const char* c = argv[2]; *c; ++c) most += *c == ',';
    g_bad = calloc(most, sizeof *g_bad);
    if (!g_bad) return 1;
    for (char* p = argv[2]; *p && (size_t)g_badCount < most;) {
        g_bad[g_badCount++] = strtoull(p, &p, 10);
        if (*p == ',') ++p;
        else break;
    }
    char* fuseArgv[] = {argv[0], "-f", "-s", "-o", "ro,default_permissions", argv[3], NULL};
    return fuse_main(6, fuseArgv, &kOps, NULL);
}
