#!/usr/bin/python3
"""A write-through card of a given speed, as a FUSE pass-through.

Usage: slow_card.py BACKING_DIR MOUNT_POINT MB_PER_S BUFFER_KIB [-f]
Every file operation goes on to BACKING_DIR. A write returns only when a
card writing MB_PER_S (10^6 bytes per second) would have taken its bytes:
the card is one device, so all writes queue on one clock, and idle time earns
no credit beyond the card's buffer of BUFFER_KIB. With 0 a write also pays
this file system's turn-around (about 0.2 ms), much as a card pays for each
command: small writes cost more than large ones. With 32 that turn-around
hides behind the card's work, and only the bytes count. flush and fsync wait until every
byte written so far would be on the card. Reads and metadata are not paced.
Run with Debian's python3-fuse (/usr/bin/python3); the kernel sends writes
through without caching (no writeback cache), so each write(2) of a program
on the card waits for this one, as on a card mounted for quick removal."""
import errno
import os
import sys
import threading
import time

import fuse

fuse.fuse_python_api = (0, 2)


class CardClock:
    """When the card would have taken all bytes handed to it so far."""

    def __init__(self, bytes_per_second, buffer_bytes):
        self.rate = bytes_per_second
        # A host that hands over the next write within this many bytes' time
        # of the card finishing loses nothing; it is no write-back cache.
        self.slack = buffer_bytes / bytes_per_second
        self.lock = threading.Lock()
        self.busy_until = 0.0

    def take(self, count):
        with self.lock:
            start = max(time.monotonic() - self.slack, self.busy_until)
            self.busy_until = start + count / self.rate
            done = self.busy_until
        self.wait_until(done)

    def drain(self):
        with self.lock:
            done = self.busy_until
        self.wait_until(done)

    @staticmethod
    def wait_until(moment):
        # Bounded: a single write of 128 KiB at 1 MB/s is 0.13 s.
        delay = moment - time.monotonic()
        if delay > 0:
            time.sleep(min(delay, 60.0))


class SlowCard(fuse.Fuse):
    def __init__(self, backing, clock, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.backing = backing
        self.clock = clock

    def real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def getattr(self, path):
        return os.lstat(self.real(path))

    def readdir(self, path, offset):
        for name in [".", ".."] + os.listdir(self.real(path)):
            yield fuse.Direntry(name)

    def readlink(self, path):
        return os.readlink(self.real(path))

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def symlink(self, target, path):
        os.symlink(target, self.real(path))

    def link(self, target, path):
        os.link(self.real(target), self.real(path))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid)

    def truncate(self, path, size):
        os.truncate(self.real(path), size)

    def utimens(self, path, ts_acc, ts_mod):
        os.utime(self.real(path), ns=(ts_acc.tv_sec * 10**9 + ts_acc.tv_nsec,
                                      ts_mod.tv_sec * 10**9 + ts_mod.tv_nsec))

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            return -errno.EACCES

    def statfs(self):
        return os.statvfs(self.backing)

    # Files: stateless, by path; each call opens the backing file afresh.
    def open(self, path, flags):
        os.close(os.open(self.real(path), flags & ~(os.O_CREAT | os.O_EXCL | os.O_TRUNC)))

    def create(self, path, flags, mode):
        os.close(os.open(self.real(path), flags | os.O_CREAT, mode))

    def read(self, path, size, offset):
        fd = os.open(self.real(path), os.O_RDONLY)
        try:
            return os.pread(fd, size, offset)
        finally:
            os.close(fd)

    def write(self, path, buf, offset):
        fd = os.open(self.real(path), os.O_WRONLY)
        try:
            written = os.pwrite(fd, buf, offset)
        finally:
            os.close(fd)
        self.clock.take(written)
        return written

    def ftruncate(self, path, size):
        os.truncate(self.real(path), size)

    def flush(self, path):
        self.clock.drain()

    def fsync(self, path, datasync):
        self.clock.drain()

    # No fsyncdir: python3-fuse crashes calling it; without it the kernel
    # answers a directory's fsync itself.

    def release(self, path, flags):
        return 0


def main():
    backing, mount, speed, buffer_kib = sys.argv[1:5]
    rest = sys.argv[5:]
    clock = CardClock(float(speed) * 1e6, float(buffer_kib) * 1024)
    card = SlowCard(os.path.abspath(backing), clock, version="slow card", usage=__doc__,
                    dash_s_do="setsingle")
    card.multithreaded = True
    # big_writes: up to 128 KiB per write, as a card driver takes them.
    card.parse([mount, "-o", "big_writes,max_write=131072,default_permissions,fsname=slowcard"] + rest,
               errex=1)
    card.main()


if __name__ == "__main__":
    main()
