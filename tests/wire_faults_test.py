"""Faults on the wire between the binary and PostgreSQL, injected by wire_proxy.py under a few
keep-alive clients: resets and truncation mid-result, results held, the port refused, a database
host that hangs at start-up, a trickle, connections reset at random.

A private network namespace, with a cluster of its own on 127.0.0.1:5433 and the proxy on
127.0.0.1:5432, where the binary looks for its database. Each kind is on for a window and off
again; what it measures (recovery after the window, slowest reply, descriptors) is printed.
"""

import concurrent.futures
import json
import os
import pathlib
import subprocess
import sys
import time
import unittest

from private_db import Cluster, enter_private_network
from support import (PAGE_TYPE, PLAIN_TEMPLATES, TEXT_TYPE, WEB_BINARY, Load, Server, article,
                     away_from_midnight, exclusive, get, plain_records, replace_articles,
                     until_served)

HOME, ARTICLE = "/", "/1/prvi"
FAILURE_STATUS = {HOME: 500, ARTICLE: 404}
CLIENTS = 4
SLOWEST_REPLY = 25  # seconds
# Seconds after the window by which both pages are right again for a reader who comes then, and
# after which every request is answered right.
RECOVERY = 1
SETTLE = 15  # seconds that descriptors and connections may take to come back once the load ends
UPSTREAM_PORT = 5433
# What the database client says when the link fails: libpq's words, or the pool's time-outs.
DATABASE_ERROR = (r"server closed the connection unexpectedly|Connection refused"
                  r"|Connection reset by peer|could not (send|receive) data"
                  r"|lost synchronization|insufficient data"
                  r"|timed out after \d+ ms (connecting to|waiting for) the database")
# Name, the proxy's command, seconds on, seconds of load after it: long enough for what outlives
# the window (a held result, a hung connection) to meet the binary's 10 s limits.
KINDS = (
    ("reset mid-result", "on reset", 5, 3),
    ("truncated DataRow, then FIN", "on truncate", 5, 3),
    ("results held 2 s", "on hold 2", 5, 4),
    ("results held 20 s", "on hold 20", 5, 12),
    ("port refused", "on refuse", 3, 3),
    ("hangs at start-up", "on hang", 5, 12),
    ("trickle, 1 byte per 10 ms", "on trickle", 15, 3),
    ("half the connections reset", "on doom 22", 5, 3),
)

cluster = proxy = None


class Proxy:
    """wire_proxy.py in a process of its own, driven a command per line."""

    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, str(pathlib.Path(__file__).with_name("wire_proxy.py")),
             "--listen", "5432", "--upstream", str(UPSTREAM_PORT)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "listening":
            raise RuntimeError("the proxy did not start")

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline().strip()
        if line != "stats" and reply != "ok":
            raise RuntimeError(f"proxy: {line}: {reply}")
        return reply

    def stats(self):
        return json.loads(self.command("stats"))

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: a private network namespace (unshare) and a "
                                "PostgreSQL cluster of its own run as the user postgres")
    if not os.access(WEB_BINARY, os.X_OK):
        raise RuntimeError(f"{WEB_BINARY} is not built")
    exclusive()
    enter_private_network()
    global cluster, proxy
    cluster = Cluster(port=UPSTREAM_PORT).start().serve_site()
    proxy = Proxy()


def tearDownModule():
    if proxy:
        proxy.close()
    if cluster:
        cluster.close()


def counts(pid):
    """What a fault must leave as it was: the binary's descriptors (sockets, and the others,
    whose targets come apart), its threads, its connections to the proxy and the proxy's
    upstream."""
    targets = []
    for fd in pathlib.Path(f"/proc/{pid}/fd").iterdir():
        try:
            targets.append(os.readlink(fd))
        except FileNotFoundError:
            pass  # closed meanwhile
    others = sorted(t for t in targets if not t.startswith("socket:"))
    stats = proxy.stats()
    return {"sockets": len(targets) - len(others), "other descriptors": len(others),
            "threads": len(os.listdir(f"/proc/{pid}/task")),
            "connections to the proxy": stats["downstream"],
            "upstream": stats["upstream"]}, others


def shown(record):
    """What a page shows, without the age labels, which move with the clock."""
    return [{k: v for k, v in r.items() if k != "FormatedCreatedAt"}
            for r in plain_records(record["body"])]


class WireFaults(unittest.TestCase):
    def is_right(self, r):
        return (r.get("status") == 200 and r["type"] == PAGE_TYPE
                and shown(r) == self.right[r["target"]])

    def until_right(self, target):
        """A reader who comes after the fault, on a connection of its own, asks until the page is
        right; when it was. The clients of the load may still wait on what the fault held."""
        give_up = time.monotonic() + SLOWEST_REPLY
        while time.monotonic() < give_up:
            reply = get(target)
            if self.is_right(dict(target=target, status=reply.status, body=reply.body,
                                  type=reply.header("Content-Type"))):
                return time.monotonic()
            time.sleep(0.01)
        return float("inf")

    def check_failure(self, r):
        """A reply that is not the page is the database client's error, in plain text."""
        self.assertNotIn("error", r, "unanswered")
        self.assertEqual(r["status"], FAILURE_STATUS[r["target"]], r)
        self.assertEqual(r["type"], TEXT_TYPE, r)
        self.assertRegex(r["body"], DATABASE_ERROR, r)
        # libpq's own trailing line feed is dropped; the reply adds exactly one.
        self.assertTrue(r["body"].endswith("\n") and not r["body"].endswith("\n\n"), r)

    def settled(self, pid, before):
        """Waits until the counts are no more than before; returns them, the other descriptors'
        targets and how long that took."""
        started = time.monotonic()
        while True:
            now, others = counts(pid)
            took = time.monotonic() - started
            if all(now[k] <= before[k] for k in before) or took > SETTLE:
                return now, others, took
            time.sleep(0.2)

    def test_every_kind(self):
        print(f"\n{WEB_BINARY}, {CLIENTS} clients:")
        replace_articles(article(1, "prvi"), article(2, "drugi"))
        for name, command, window, after in KINDS:
            with self.subTest(kind=name):
                away_from_midnight()  # the home page lists today's articles
                # A binary of its own for each kind, so that one's crash leaves the others whole.
                with Server({f"web/tpl/{n}": t for n, t in PLAIN_TEMPLATES.items()}) as server:
                    self.server = server
                    self.run_kind(name, command, window, after)

    def run_kind(self, name, command, window, after):
        for target in (HOME, ARTICLE):
            until_served(target)
        self.right = {t: shown({"body": get(t).body}) for t in (HOME, ARTICLE)}
        pid = self.server.process.pid
        # Each io_context makes its reactor (epoll, eventfd, timerfd) when it first gets a
        # socket, and the binary hands connections to its contexts in turn: one connection each,
        # so that the descriptors counted before are all there will be.
        for _ in os.sched_getaffinity(0):
            get("/nope")
        with Load(CLIENTS, [HOME, ARTICLE]):
            time.sleep(1)  # the pool warmed up as the load needs it
        time.sleep(0.5)
        before, others_before = counts(pid)
        with Load(CLIENTS, [HOME, ARTICLE]) as load:
            time.sleep(1)
            proxy.command(command)
            time.sleep(window)
            acted = proxy.stats()
            proxy.command("off")
            end = time.monotonic()
            with concurrent.futures.ThreadPoolExecutor(2) as readers:
                recovery = max(readers.map(lambda t: self.until_right(t) - end, (HOME, ARTICLE)))
            time.sleep(max(0, end + after - time.monotonic()))
        records = load.records
        now, others, settle = self.settled(pid, before)
        stderr = self.server.stderr()
        alive = self.server.process.poll() is None

        wrong = [r for r in records if "error" not in r and r["status"] == 200
                 and not self.is_right(r)]
        slowest = max(r["duration"] for r in records)
        failures = sorted({r.get("body", r.get("error", "")).strip() for r in records
                           if not self.is_right(r)})
        print(f"  {name}: recovery {recovery:.2f} s, slowest reply {slowest:.2f} s, "
              f"{len(records)} requests ({len(records) - sum(map(self.is_right, records))} "
              f"failed), {'alive' if alive else f'ended with {self.server.process.returncode}'}; "
              + ", ".join(f"{k} {before[k]} -> {now[k]}" for k in before)
              + f" after {settle:.1f} s; proxy {acted}; errors: {failures}", flush=True)

        # A sanitizer's report, or the end of what the binary wrote.
        report = stderr[stderr.find("ERROR:"):] if "ERROR:" in stderr else stderr[-2000:]
        self.assertTrue(alive, f"the binary ended with {self.server.process.returncode}: "
                        f"{report[:2000]}")
        self.assertNotRegex(stderr, r"Sanitizer|runtime error")
        self.assertTrue(set(acted) - {"downstream", "upstream"}, "the fault never acted")
        self.assertEqual(wrong[:3], [], f"{len(wrong)} wrong pages")
        for r in records:
            if not self.is_right(r):
                self.check_failure(r)
        self.assertLess(slowest, SLOWEST_REPLY)
        self.assertLessEqual(recovery, RECOVERY)
        self.assertEqual([r for r in records if r["started"] >= end + RECOVERY
                          and not self.is_right(r)], [])
        for k in before:
            self.assertLessEqual(now[k], before[k], f"{k}: {others_before} -> {others}"
                                 if k == "other descriptors" else k)


if __name__ == "__main__":
    unittest.main()
