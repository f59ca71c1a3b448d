"""A primary and hot standbys streaming from it, each a private cluster on an address of its own
(added to the loopback interface of a private network namespace), port 5432. Needs root."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time

from private_db import Cluster, pg_bin
from support import REPO_ROOT, literal, password


def add_address(address):
    """Puts one more address on the namespace's loopback interface."""
    subprocess.run(["ip", "addr", "add", f"{address}/32", "dev", "lo"], check=True)


def listen_on(data, address, *settings):
    """Moves a cluster to the address (a later line of postgresql.conf wins) with extra settings."""
    with open(data / "postgresql.conf", "a") as conf:
        conf.write(f"listen_addresses = '{address}'\n" + "".join(f"{s}\n" for s in settings))


class Primary(Cluster):
    """The cluster the writing program uses. pg_stat_statements counts what each node runs."""

    def __init__(self, address, hba_lines):
        super().__init__()
        self.address = address
        listen_on(self.data, address, "shared_preload_libraries = 'pg_stat_statements'")
        with open(self.data / "pg_hba.conf", "a") as hba:
            hba.write(hba_lines)

    def serve_site(self):
        """The role pelmora (password PGPASSWORD), the database ziredizazo and its table."""
        self.admin(f"create role pelmora login password {literal(password())}",
                   database="postgres")
        self.admin("create database ziredizazo owner pelmora encoding 'UTF8' template template0",
                   database="postgres")
        self.admin("create extension pg_stat_statements")
        args = self.admin_args()
        args[args.index("postgres")] = "pelmora"
        subprocess.run(args + ["-f", str(REPO_ROOT / "scripts" / "schema.sql")], check=True,
                       capture_output=True)
        return self

    def scram_verifier(self, role):
        return self.admin(f"select rolpassword from pg_authid where rolname = {literal(role)}",
                          database="postgres").strip()


class Standby(Cluster):
    """A hot standby made with pg_basebackup -R from the primary, over the primary's socket."""

    def __init__(self, primary, address):
        self.address = address
        self.port = primary.port  # pg_basebackup copies the primary's settings
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="newsfront-standby-"))
        shutil.chown(self.dir, "postgres", "postgres")
        self.data = self.dir / "data"
        self._as_postgres([pg_bin() / "pg_basebackup", "-h", primary.dir, "-U", "postgres",
                           "-D", self.data, "-R", "-X", "stream", "-c", "fast", "--no-sync"])
        listen_on(self.data, address, f"unix_socket_directories = '{self.dir}'")

    def statements(self, role="pelmora"):
        """How many statements the role ran on this node, by pg_stat_statements."""
        return int(self.admin("select coalesce(sum(calls), 0) from pg_stat_statements"
                              f" where userid = {literal(role)}::regrole"))

    def wait_for(self, sql, expected, timeout=10):
        """Waits until a query on this node gives the expected text (replay caught up)."""
        deadline = time.monotonic() + timeout
        while (got := self.admin(sql).strip()) != expected:
            if time.monotonic() > deadline:
                raise RuntimeError(f"{sql}: {got!r} on {self.address}, not {expected!r}")
            time.sleep(0.02)

    def processes(self):
        """The postmaster and its children: the whole node."""
        postmaster = int((self.data / "postmaster.pid").read_text().split()[0])
        children = []
        for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
            try:
                fields = stat.read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == postmaster:
                children.append(int(stat.parent.name))
        return [postmaster, *children]

    def signal(self, signum):
        """Stops (SIGSTOP) or resumes (SIGCONT) every process of the node: a host gone silent,
        whose connections neither answer nor close."""
        for pid in self.processes():
            os.kill(pid, signum)
