"""Faults the binary must survive without losing a request: the database down when it starts,
stopped, restarted or hung under load, its backends terminated, slow and idle clients by the
thousand, file descriptors used up, hostile clients, and the signals that stop it.

Everything runs in a private network namespace with a PostgreSQL cluster of its own on
127.0.0.1:5432, so that stopping that database never touches the shared one. The figures each
test measures are printed (they go in the notes; none is a target here).
"""

import os
import re
import resource
import selectors
import signal
import socket
import statistics
import struct
import threading
import time
import unittest

from private_db import Cluster, enter_private_network
from support import (HOST, PLAIN_TEMPLATES, PORT, TEXT_TYPE, WRITE_TIMEOUT, Load, Server, article,
                     exclusive, get, psql, replace_articles, until_served)

READ_TIMEOUT = 15  # seconds, as the binary sets it
HOME, ARTICLE, BIG = "/", "/1/prvi", "/9/veliki"
# What libpq and the server say while the database goes away, restarts or drops a backend.
DATABASE_DOWN = re.compile(
    r"Connection refused|terminating connection due to administrator command"
    r"|server closed the connection unexpectedly|the database system is (shutting down"
    r"|starting up|not yet accepting connections)|could not (send|receive) data"
    r"|no connection to the server|Connection reset by peer")

cluster = None


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: a private network namespace (unshare) and a "
                                "PostgreSQL cluster of its own run as the user postgres")
    exclusive()
    enter_private_network()
    # Thousands of client sockets; the binary inherits the limit.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    global cluster
    cluster = Cluster().start().serve_site()
    replace_articles(article(1, "prvi"), article(2, "drugi"))
    # A page of some megabytes, longer than the socket buffers hold.
    psql("insert into articles (id, title, content, slug, original_url, source_id, created_at)"
         " values (9, 'Veliki', repeat('Riječ po riječ. ', 200000), 'veliki',"
         " 'https://www.klix.ba/vijesti/bih/x/9', 1, now() - interval '2 days')")


def tearDownModule():
    if cluster:
        cluster.close()


def start_server(**options):
    return Server({f"web/tpl/{n}": t for n, t in PLAIN_TEMPLATES.items()}, **options).start()


def rss_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS")


def split_responses(raw):
    """The (status, body) of each response in what a connection received."""
    responses = []
    while raw:
        head, sep, rest = raw.partition(b"\r\n\r\n")
        if not sep:
            raise AssertionError(f"incomplete response: {raw[:200]!r}")
        lines = head.decode("latin-1").split("\r\n")
        headers = dict(line.split(": ", 1) for line in lines[1:])
        length = int(headers.get("Content-Length", "0"))
        responses.append((int(lines[0].split()[1]), rest[:length]))
        raw = rest[length:]
    return responses


def exchange(data, timeout=10):
    """Sends raw bytes on a new connection and reads until the server closes it."""
    with socket.create_connection((HOST, PORT), timeout=timeout) as s:
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        received = b""
        try:
            while chunk := s.recv(65536):
                received += chunk
        except ConnectionResetError:
            pass
        return received


class WithServer(unittest.TestCase):
    """A test with the binary started for it. A sanitizer's report fails the test."""

    def setUp(self):
        self.server = start_server()
        self.addCleanup(self.close_server)

    def restart_server(self, **options):
        self.close_server()
        self.server = start_server(**options)

    def close_server(self):
        self.server.close()
        self.assertNotRegex(self.server.stderr(), r"Sanitizer|runtime error")


class DatabaseFaultsUnderLoad(WithServer):
    FAILURE_STATUS = {HOME: 500, ARTICLE: 404}

    def check_every_request_answered(self, records):
        self.assertTrue(records)
        unanswered = [r for r in records if "error" in r]
        self.assertEqual(unanswered, [], f"{len(unanswered)} of {len(records)} unanswered")
        slowest = max(r["duration"] for r in records)
        self.assertLess(slowest, WRITE_TIMEOUT)
        for r in records:
            if r["status"] != 200:
                self.assertEqual(r["status"], self.FAILURE_STATUS[r["target"]], r)
                self.assertEqual(r["type"], TEXT_TYPE)
                self.assertRegex(r["body"], DATABASE_DOWN)
                self.assertTrue(r["body"].endswith("\n") and not r["body"].endswith("\n\n"))
        self.assertIsNone(self.server.process.poll(), "the binary ended")
        return slowest

    def test_database_stopped_and_started_again(self):
        with Load(16, [HOME, ARTICLE]) as load:
            time.sleep(1)
            stopped = time.monotonic()
            cluster.stop("fast")
            time.sleep(2)
            cluster.start()
            back = time.monotonic()
            recovery = until_served(HOME)
            time.sleep(0.5)
        slowest = self.check_every_request_answered(load.records)
        outage = [r for r in load.records if stopped <= r["started"] < back]
        failed = [r for r in load.records if r["status"] != 200]
        self.assertTrue(failed, "the outage went unnoticed")
        # The first page after the restart came from the same process, at once.
        self.assertLess(recovery, 5)
        later = [r for r in load.records if r["started"] > back + recovery + 0.1]
        self.assertTrue(later)
        self.assertEqual({r["status"] for r in later}, {200})
        print(f"\ndatabase stopped for {back - stopped:.1f} s under 16 clients: "
              f"{len(outage)} requests answered during the outage ({len(failed)} with the "
              f"database's error), {len(load.records)} in all, slowest {slowest * 1000:.0f} ms; "
              f"pages again {recovery * 1000:.0f} ms after the database was back")

    def test_backends_terminated_mid_query(self):
        with Load(16, [HOME, ARTICLE]) as load:
            time.sleep(0.5)
            end = time.monotonic() + 3
            terminated = 0
            while time.monotonic() < end:
                terminated += int(cluster.admin(
                    "select count(pg_terminate_backend(pid)) from pg_stat_activity"
                    " where usename = 'pelmora'"))
                time.sleep(0.02)
        slowest = self.check_every_request_answered(load.records)
        self.assertGreater(terminated, 0)
        # Served again at once: the pool replaces what was dropped.
        self.assertEqual(get(HOME).status, 200)
        self.assertEqual(get(ARTICLE).status, 200)
        failed = sum(r["status"] != 200 for r in load.records)
        print(f"\n{terminated} backends terminated in 3 s: {len(load.records)} requests answered, "
              f"{failed} with the database's error, slowest {slowest * 1000:.0f} ms")

    def test_statement_that_hangs_is_answered_before_the_write_time_out(self):
        replies = {}
        with cluster.locked("articles"):
            started = time.monotonic()
            clients = [threading.Thread(target=lambda t=t: replies.update({t: get(t)}))
                       for t in (HOME, ARTICLE)]
            for client in clients:
                client.start()
            for client in clients:
                client.join()
            took = time.monotonic() - started
        self.assertEqual((replies[HOME].status, replies[ARTICLE].status), (500, 404))
        for reply in replies.values():
            self.assertEqual(reply.body, "timed out after 10000 ms waiting for the database\n")
        self.assertLess(took, WRITE_TIMEOUT)
        # The pool let the stuck connections go.
        self.assertEqual(get(HOME).status, 200)
        print(f"\nstatements held by a lock: answered with the time-out after {took * 1000:.0f} ms")


class DatabaseDownAtStart(WithServer):
    """The binary started while nothing listens on 127.0.0.1:5432."""

    def setUp(self):
        cluster.stop("fast")
        # The test starts it again; this is for a test that failed first.
        self.addCleanup(lambda: cluster.running() or cluster.start())
        super().setUp()

    def test_pages_show_the_connection_error_until_the_database_starts(self):
        home, page = get(HOME), get(ARTICLE)
        self.assertEqual((home.status, page.status), (500, 404))
        for reply in (home, page):
            self.assertEqual(reply.header("Content-Type"), TEXT_TYPE)
            self.assertRegex(reply.body, r"port 5432 failed: Connection refused")
            # libpq's own trailing line feed is dropped; the reply adds exactly one.
            self.assertTrue(reply.body.endswith("\n") and not reply.body.endswith("\n\n"))
        self.assertEqual(home.body, page.body)
        self.assertEqual(get("/nope").body, "404 page not found\n")
        # The same process serves the pages once the database is up: nothing failed for good.
        cluster.start()
        until_served(HOME)
        self.assertEqual(get(ARTICLE).status, 200)


class ClientsByTheThousand(WithServer):

    def test_slow_clients_are_cut_at_the_read_time_out(self):
        count, head = 2000, b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: "
        selector = selectors.DefaultSelector()
        opened = {}
        for _ in range(count):
            s = socket.create_connection((HOST, PORT))
            s.setblocking(False)
            opened[s] = time.monotonic()
            selector.register(s, selectors.EVENT_READ)
        ordinary, stop = [], threading.Event()

        def ordinary_client():
            while not stop.wait(0.2):
                started = time.monotonic()
                ordinary.append((get(HOME).status, time.monotonic() - started))

        helper = threading.Thread(target=ordinary_client)
        helper.start()
        cut, answered, sent = [], 0, 0
        try:
            give_up = time.monotonic() + READ_TIMEOUT + 15
            while opened and time.monotonic() < give_up:
                for s in list(opened):
                    try:
                        s.send(head[sent:sent + 1] or b"a")
                    except OSError:
                        pass  # closed by the server: seen by the selector
                sent += 1
                until = time.monotonic() + 0.5
                while (left := until - time.monotonic()) > 0:
                    for key, _ in selector.select(left):
                        s = key.fileobj
                        try:
                            data = s.recv(4096)
                        except ConnectionResetError:
                            data = b""
                        if data:
                            answered += 1
                        cut.append(time.monotonic() - opened.pop(s))
                        selector.unregister(s)
                        s.close()
        finally:
            stop.set()
            helper.join()
            for s in opened:
                s.close()
        self.assertEqual(answered, 0)
        self.assertEqual(len(opened), 0, "slow clients still connected")
        self.assertGreater(min(cut), READ_TIMEOUT - 1)
        self.assertLess(max(cut), READ_TIMEOUT + 5)
        self.assertTrue(ordinary)
        self.assertEqual({status for status, _ in ordinary}, {200})
        latencies = [took for _, took in ordinary]
        # Served while the slow clients still hold their connections, not queued behind them; the
        # bound is loose because this process itself keeps two thousand sockets busy.
        self.assertLess(max(latencies), READ_TIMEOUT / 2)
        self.assertIsNone(self.server.process.poll())
        print(f"\n{count} slow clients cut after {min(cut):.2f}-{max(cut):.2f} s; meanwhile "
              f"{len(ordinary)} ordinary requests, median {statistics.median(latencies) * 1000:.0f}"
              f" ms, slowest {max(latencies) * 1000:.0f} ms")

    def test_ten_thousand_idle_keep_alive_connections(self):
        count = 10_000
        pid = self.server.process.pid
        for _ in range(50):
            get("/nope")
        before = rss_bytes(pid)
        request = b"GET /nope HTTP/1.1\r\nHost: x\r\n\r\n"
        selector = selectors.DefaultSelector()
        sockets, pending = [], {}
        try:
            for _ in range(count):
                s = socket.create_connection((HOST, PORT))
                s.sendall(request)
                s.setblocking(False)
                sockets.append(s)
                pending[s] = b""
                selector.register(s, selectors.EVENT_READ)
            deadline = time.monotonic() + READ_TIMEOUT - 3
            while pending and time.monotonic() < deadline:
                for key, _ in selector.select(1):
                    s = key.fileobj
                    pending[s] += s.recv(4096)
                    if pending[s].endswith(b"404 page not found\n"):
                        self.assertIn(b" 404 ", pending.pop(s))
                        selector.unregister(s)
            self.assertEqual(len(pending), 0, "replies missing")
            per_connection = (rss_bytes(pid) - before) / count
            # Still served, with every one of them open and idle.
            started = time.monotonic()
            self.assertEqual(get(HOME).status, 200)
            took = time.monotonic() - started
            self.assertLess(per_connection, 256 * 1024)
            print(f"\n{count} idle keep-alive connections: {per_connection / 1024:.1f} KiB more "
                  f"resident memory each (this build's allocator and sanitizers included); "
                  f"home page meanwhile in {took * 1000:.0f} ms")
        finally:
            for s in sockets:
                s.close()
        self.assertIsNone(self.server.process.poll())

    def test_file_descriptors_used_up(self):
        limit = 64
        self.restart_server(
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit)))
        # The kernel completes connections beyond the limit; they wait in the backlog.
        sockets = [socket.create_connection((HOST, PORT)) for _ in range(2 * limit)]
        try:
            deadline = time.monotonic() + 10
            while "Accept error" not in self.server.stderr() and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertRegex(self.server.stderr(),
                             r"\d\d:\d\d:\d\d http: Accept error: Too many open files; "
                             r"retrying in \d+ms")
            self.assertIsNone(self.server.process.poll())
        finally:
            for s in sockets:
                s.close()
        started = time.monotonic()
        self.assertEqual(get(HOME).status, 200)
        self.assertEqual(get(ARTICLE).status, 200)
        print(f"\nout of descriptors at {limit}: accepting paused, serving again "
              f"{(time.monotonic() - started) * 1000:.0f} ms after the clients left")


class HostileClients(WithServer):
    def tearDown(self):
        # Nothing else is affected: a new connection is served at once.
        self.assertEqual(get(ARTICLE).status, 200)
        self.assertIsNone(self.server.process.poll())

    def test_client_leaves_mid_response(self):
        for reset in (False, True):
            with self.subTest(reset=reset):
                s = socket.create_connection((HOST, PORT))
                s.sendall(f"GET {BIG} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
                self.assertTrue(s.recv(1000).startswith(b"HTTP/1.1 200 OK"))
                if reset:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.close()

    def test_client_leaves_before_the_reply(self):
        s = socket.create_connection((HOST, PORT))
        s.sendall(f"GET {HOME} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()

    def test_head_over_the_binarys_limit_is_431_and_closes(self):
        # The binary's own limit on a request head: one mebibyte.
        data = b"GET / HTTP/1.1\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n"
        self.assertEqual([status for status, _ in split_responses(exchange(data))], [431])


class Signals(WithServer):

    def idle_connection(self):
        """A keep-alive connection that has been served and waits for its next request."""
        s = socket.create_connection((HOST, PORT), timeout=10)
        s.sendall(b"GET /nope HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertTrue(s.recv(4096).endswith(b"404 page not found\n"))
        return s

    def test_stop_signals_finish_requests_in_flight_and_exit_0(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signum.name):
                if self.server.process.poll() is not None:
                    self.restart_server()
                idle = self.idle_connection()
                in_flight = {}
                with cluster.locked("articles"):
                    # A request held by the database while the signal comes.
                    client = threading.Thread(target=lambda: in_flight.update(reply=get(HOME)))
                    client.start()
                    cluster.wait_for_lock_waiter()
                    signalled = time.monotonic()
                    self.server.process.send_signal(signum)
                    # No more connections; the idle one is closed.
                    with self.assertRaises(ConnectionRefusedError):
                        for _ in range(100):
                            socket.create_connection((HOST, PORT)).close()
                            time.sleep(0.02)
                    self.assertEqual(idle.recv(4096), b"")
                    idle.close()
                    time.sleep(0.3)
                    self.assertIsNone(self.server.process.poll(), "ended with a request in flight")
                client.join()
                self.assertEqual(self.server.process.wait(timeout=WRITE_TIMEOUT + 5), 0)
                took = time.monotonic() - signalled
                self.assertEqual(in_flight["reply"].status, 200)
                self.assertLess(took, WRITE_TIMEOUT + 1)
                print(f"\n{signum.name}: the request in flight finished, exit 0 after "
                      f"{took * 1000:.0f} ms")


if __name__ == "__main__":
    unittest.main()
