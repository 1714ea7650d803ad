"""Page-cache helpers the benchmarks share."""
import os


def drop_file(path):
    """Writes back and drops the cached pages of one file (or block device node's file)."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
