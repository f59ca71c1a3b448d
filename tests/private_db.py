"""A private network namespace, and a PostgreSQL cluster of its own on 127.0.0.1 inside it (port
5432 unless a test puts something else there).

Tests that stop, start or disturb the database do it to this cluster: the shared one on the host
keeps serving everyone else. Both need root.
"""

import contextlib
import ctypes
import fcntl
import os
import pathlib
import shutil
import socket
import struct
import subprocess
import tempfile
import time

from support import REPO_ROOT, literal, password

CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1


def loopback_up():
    """A fresh network namespace has its loopback interface down."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, SIOCGIFFLAGS, request)[:18])[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


def enter_private_network():
    """Moves this process (and every thread and child it starts afterwards) into a network
    namespace of its own, where 127.0.0.1 is a loopback nobody else shares."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        errno = ctypes.get_errno()
        raise OSError(errno, f"unshare(CLONE_NEWNET): {os.strerror(errno)}")
    loopback_up()


def pg_bin():
    versions = sorted(pathlib.Path("/usr/lib/postgresql").glob("*/bin"),
                      key=lambda p: int(p.parent.name))
    if not versions:
        raise RuntimeError("PostgreSQL is not installed")
    return versions[-1]


class Cluster:
    """A throw-away cluster in a temporary directory, run as the OS user postgres, listening on
    127.0.0.1:port of the current network namespace and on a socket in its own directory."""

    def __init__(self, port=5432):
        self.port = port
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="newsfront-pg-"))
        shutil.chown(self.dir, "postgres", "postgres")
        self.data = self.dir / "data"
        self._as_postgres([pg_bin() / "initdb", "-D", self.data, "-U", "postgres", "-E", "UTF8",
                           "--locale=C.UTF-8", "--auth-local=trust", "--auth-host=scram-sha-256",
                           "--no-sync", "--no-instructions"])
        with open(self.data / "postgresql.conf", "a") as conf:
            conf.write(f"listen_addresses = '127.0.0.1'\nport = {port}\n"
                       f"unix_socket_directories = '{self.dir}'\n"
                       "fsync = off\nsynchronous_commit = off\nshared_buffers = 16MB\n")

    def _as_postgres(self, args):
        subprocess.run([str(a) for a in args], user="postgres", group="postgres", cwd=self.dir,
                       check=True, capture_output=True)

    def start(self):
        self._as_postgres([pg_bin() / "pg_ctl", "-D", self.data, "-l", self.dir / "log", "-w",
                           "start"])
        return self

    def stop(self, mode="fast"):
        self._as_postgres([pg_bin() / "pg_ctl", "-D", self.data, "-m", mode, "-w", "stop"])

    def admin_args(self, user="postgres"):
        """psql as the superuser (or the given user) over the cluster's own socket."""
        return ["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", str(self.dir),
                "-p", str(self.port), "-U", user, "-d", "ziredizazo"]

    def admin(self, sql, database="ziredizazo"):
        args = self.admin_args()
        args[-1] = database
        return subprocess.run(args + ["-c", sql], check=True, capture_output=True,
                              text=True).stdout

    @contextlib.contextmanager
    def locked(self, table):
        """Holds an exclusive lock on the table, so that statements on it wait, until the block
        ends."""
        session = subprocess.Popen(self.admin_args(), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        try:
            session.stdin.write(f"begin; lock table {table} in access exclusive mode;"
                                " select 'locked';\n")
            session.stdin.flush()
            if session.stdout.readline().strip() != "locked":
                raise RuntimeError(f"could not lock {table}")
            yield
        finally:
            session.communicate("commit;\n")

    def wait_for_lock_waiter(self, timeout=10):
        """Waits until a session of pelmora waits for a lock."""
        deadline = time.monotonic() + timeout
        while self.admin("select count(*) from pg_stat_activity"
                         " where usename = 'pelmora' and wait_event_type = 'Lock'").strip() == "0":
            if time.monotonic() > deadline:
                raise RuntimeError("nobody waits for the lock")
            time.sleep(0.02)

    def serve_site(self):
        """The role pelmora (password PGPASSWORD), the database ziredizazo and its table."""
        self.admin(f"create role pelmora login password {literal(password())}",
                   database="postgres")
        self.admin("create database ziredizazo owner pelmora encoding 'UTF8' template template0",
                   database="postgres")
        # Over the cluster's own socket: 127.0.0.1:5432 may be a pooler that needs the role first.
        subprocess.run(self.admin_args("pelmora") + ["-f", REPO_ROOT / "scripts" / "schema.sql"],
                       check=True, capture_output=True)
        return self

    def close(self):
        if (self.data / "postmaster.pid").exists():
            self.stop("immediate")
        shutil.rmtree(self.dir, ignore_errors=True)
