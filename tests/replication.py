"""A primary and hot standbys streaming from it, each a private cluster on an address of its own
(added to the loopback interface of a private network namespace), port 5432. Needs root."""

import os
import pathlib
import subprocess
import time

from private_db import THROWAWAY, Cluster, pg_bin
from support import literal


def add_address(address):
    """Puts one more address on the namespace's loopback interface."""
    subprocess.run(["ip", "addr", "add", f"{address}/32", "dev", "lo"], check=True)


class Primary(Cluster):
    """The cluster the writing program uses. pg_stat_statements counts what each node runs."""

    def __init__(self, address, hba_lines):
        self.address = address
        super().__init__(settings={**THROWAWAY, "listen_addresses": address,
                                   "shared_preload_libraries": "pg_stat_statements"})
        with open(self.data / "pg_hba.conf", "a") as hba:
            hba.write(hba_lines)

    def serve_site(self):
        return super().serve_site(extensions=("pg_stat_statements",))


class Standby(Cluster):
    """A hot standby made with pg_basebackup -R from the primary, over the primary's socket; the
    primary's settings come with the copy."""

    def __init__(self, primary, address):
        self.primary = primary
        self.address = address
        super().__init__(primary.port, settings={"listen_addresses": address})

    def make(self):
        self._as_owner([pg_bin() / "pg_basebackup", "-h", self.primary.dir, "-U", "postgres",
                        "-D", self.data, "-R", "-X", "stream", "-c", "fast", "--no-sync"])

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
            try:
                os.kill(pid, signum)
            except ProcessLookupError:
                pass  # a backend that ended since it was listed
