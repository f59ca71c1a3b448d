"""A private network namespace, and PostgreSQL clusters of one kind: initdb'd into a directory of
their own, listening on 127.0.0.1 (port 5432 unless a caller puts something else there) and on a
socket in that directory, which only the cluster's owner may enter. As root the owner is the OS
user postgres; otherwise the user who makes it.

Tests that stop, start or disturb the database do it to such a cluster: the shared one on the host
keeps serving everyone else. Shell scripts make theirs with the command line at the end:

  private_db.py up DIR [--port N] [--set NAME=VALUE]... [--site [--extension NAME]...]
  private_db.py down DIR

`up` makes the cluster in DIR unless it is there, and starts it unless it runs; `--site` gives it
the site's role, database and table. `down` stops it at once and removes DIR.
"""

import argparse
import contextlib
import ctypes
import fcntl
import os
import pathlib
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

from support import REPO_ROOT, literal, password

CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
# Nothing in a test's cluster outlives the test, so it need not survive a crash.
THROWAWAY = {"fsync": "off", "synchronous_commit": "off", "shared_buffers": "16MB"}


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


def conf_value(value):
    """A postgresql.conf value: quoted, which every kind of setting accepts."""
    return "'" + str(value).replace("'", "''") + "'"


class Cluster:
    """A cluster in a directory (a temporary one unless given), data in its data/, log in its log.
    The settings go in postgresql.conf when the cluster is made; a directory that already holds a
    cluster keeps its own."""

    def __init__(self, port=5432, settings=THROWAWAY, directory=None):
        self.port = port
        if directory is None:
            self.dir = pathlib.Path(tempfile.mkdtemp(prefix="newsfront-pg-"))
        else:
            self.dir = pathlib.Path(directory).resolve()
            self.dir.mkdir(mode=0o700, parents=True, exist_ok=True)
        if os.geteuid() == 0:
            shutil.chown(self.dir, "postgres", "postgres")
        self.data = self.dir / "data"
        if not (self.data / "PG_VERSION").exists():
            self.make()
            self.configure({"listen_addresses": "127.0.0.1", "port": port,
                            "unix_socket_directories": self.dir, **settings})

    def make(self):
        """Makes the data directory; a standby copies its primary's instead."""
        self._as_owner([pg_bin() / "initdb", "-D", self.data, "-U", "postgres", "-E", "UTF8",
                        "--locale=C.UTF-8", "--auth-local=trust", "--auth-host=scram-sha-256",
                        "--no-sync", "--no-instructions"])

    def configure(self, settings):
        """Appends settings to postgresql.conf, where a later line wins; they hold from the next
        start."""
        with open(self.data / "postgresql.conf", "a") as conf:
            conf.writelines(f"{name} = {conf_value(value)}\n" for name, value in settings.items())

    def _as_owner(self, args, check=True):
        owner = {"user": "postgres", "group": "postgres"} if os.geteuid() == 0 else {}
        return subprocess.run([str(a) for a in args], cwd=self.dir, check=check,
                              capture_output=True, **owner)

    def running(self):
        return self._as_owner([pg_bin() / "pg_ctl", "-D", self.data, "status"],
                              check=False).returncode == 0

    def start(self):
        self._as_owner([pg_bin() / "pg_ctl", "-D", self.data, "-l", self.dir / "log", "-w",
                        "start"])
        return self

    def stop(self, mode="fast"):
        self._as_owner([pg_bin() / "pg_ctl", "-D", self.data, "-m", mode, "-w", "stop"])

    def admin_args(self, user="postgres", database="ziredizazo"):
        """psql as the superuser (or the given user) over the cluster's own socket."""
        return ["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", str(self.dir),
                "-p", str(self.port), "-U", user, "-d", database]

    def admin(self, sql, database="ziredizazo"):
        return subprocess.run(self.admin_args(database=database) + ["-c", sql], check=True,
                              capture_output=True, text=True).stdout

    def run_file(self, path, user="pelmora"):
        """Runs a SQL file on ziredizazo, as pelmora unless told, over the cluster's socket (the
        TCP port may be a pooler's that does not know the role yet)."""
        subprocess.run(self.admin_args(user) + ["-f", str(path)], check=True, capture_output=True,
                       env=dict(os.environ, PGOPTIONS="-c client_min_messages=warning"))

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

    def serve_site(self, extensions=()):
        """The role pelmora (password PGPASSWORD), the database ziredizazo with the extensions
        and the site's table."""
        password()  # the role's SQL reads it from the environment, not from a command line
        subprocess.run(self.admin_args(database="postgres") +
                       ["-f", str(REPO_ROOT / "scripts" / "site-role.sql")],
                       check=True, capture_output=True)
        for extension in extensions:
            self.admin(f'create extension if not exists "{extension}"')
        self.run_file(REPO_ROOT / "scripts" / "schema.sql")
        return self

    def scram_verifier(self, role):
        """The role's password as the server keeps it, for a pooler's user list."""
        return self.admin(f"select rolpassword from pg_authid where rolname = {literal(role)}",
                          database="postgres").strip()

    def close(self):
        if self.running():
            self.stop("immediate")
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description="A private PostgreSQL cluster in a directory.")
    commands = parser.add_subparsers(dest="command", required=True)
    up = commands.add_parser("up", help="make the cluster unless it is there, start it unless "
                             "it runs")
    up.add_argument("directory")
    up.add_argument("--port", type=int, default=5432)
    up.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                    help="a setting of postgresql.conf, when the cluster is made")
    up.add_argument("--site", action="store_true",
                    help="the role pelmora (password PGPASSWORD), ziredizazo and its table")
    up.add_argument("--extension", action="append", default=[],
                    help="an extension created in ziredizazo, with --site")
    down = commands.add_parser("down", help="stop the cluster at once and remove its directory")
    down.add_argument("directory")
    args = parser.parse_args()
    if args.command == "down":
        # A run that failed before its cluster was made leaves only the directory.
        if (pathlib.Path(args.directory) / "data" / "PG_VERSION").exists():
            Cluster(directory=args.directory).close()
        shutil.rmtree(args.directory, ignore_errors=True)
        return
    settings = dict(s.split("=", 1) for s in args.set)
    cluster = Cluster(args.port, settings, args.directory)
    if not cluster.running():
        cluster.start()
    if args.site:
        cluster.serve_site(args.extension)


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as e:
        sys.exit(f"{shlex.join(map(str, e.cmd))}: {e.stderr.decode(errors='replace')}")
    except RuntimeError as e:
        sys.exit(str(e))
