"""The site behind Debian's pgbouncer in transaction pooling mode, with the example configuration
of packaging/pgbouncer: both pages right one at a time, under concurrent load and through a
restart of the pooler or of the database behind it, while the binary's statements land on
whatever server session is free.

Everything runs in a private network namespace: the pooler on 127.0.0.1:5432, where the binary
connects, and a PostgreSQL cluster of its own behind it on the port the example names. The
figures each test measures are printed (they go in the notes; none is a target here).
"""

import configparser
import contextlib
import os
import re
import shutil
import signal
import socket
import subprocess
import time
import unittest

from private_db import Cluster, enter_private_network
from support import (DSN, PAGE_TYPE, PLAIN_TEMPLATES, REPO_ROOT, TEXT_TYPE, WRITE_TIMEOUT, Load,
                     Server, article, away_from_midnight, exclusive, get, password, plain_records,
                     plain_title, replace_articles, until_served)

EXAMPLE = REPO_ROOT / "packaging" / "pgbouncer" / "pgbouncer.ini"
PGBOUNCER = "/usr/sbin/pgbouncer"
HOME, ARTICLE = "/", "/1/prvi"
FAILURE_STATUS = {HOME: 500, ARTICLE: 404}
# What libpq, the pooler and the server say while the pooler or the database goes away.
DOWN = re.compile(
    r"Connection refused|server closed the connection unexpectedly|could not (send|receive) data"
    r"|no connection to the server|Connection reset by peer"
    r"|server login has been failing, try again later|server conn crashed"
    r"|terminating connection due to administrator command"
    r"|the database system is (shutting down|starting up|not yet accepting connections)")

cluster = None
pooler = None


class Pooler:
    """pgbouncer run as the OS user postgres with the example configuration. Only its files move
    into the given directory, and the site's role may read the admin console."""

    def __init__(self, config, directory, secret):
        self.dir = directory
        self.log = directory / "pgbouncer.log"
        self.process = None
        settings = config["pgbouncer"]
        settings.update(auth_file=str(directory / "userlist.txt"), logfile=str(self.log),
                        pidfile="", unix_socket_dir=str(directory), stats_users="pelmora")
        self.listen = (settings["listen_addr"], int(settings["listen_port"]))
        self.ini = directory / "pgbouncer.ini"
        with open(self.ini, "w") as ini:
            config.write(ini)
        # The role's SCRAM secret as the server keeps it: no clear-text password on disk.
        userlist = directory / "userlist.txt"
        with open(os.open(userlist, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write(f'"pelmora" "{secret}"\n')
        for path in (self.ini, userlist):
            shutil.chown(path, "postgres", "postgres")

    def start(self, timeout=10):
        self.process = subprocess.Popen([PGBOUNCER, str(self.ini)], user="postgres",
                                        group="postgres", cwd=self.dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise RuntimeError(f"pgbouncer exited with {self.process.returncode}: "
                                   f"{self.log_text()}")
            with socket.socket() as s:
                if s.connect_ex(self.listen) == 0:
                    return self
            if time.monotonic() > deadline:
                raise RuntimeError("pgbouncer does not listen")
            time.sleep(0.02)

    def stop(self):
        """SIGTERM: pgbouncer drops every connection at once and exits."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)

    def log_text(self):
        return self.log.read_text(errors="replace") if self.log.exists() else ""

    def console(self, command):
        """The rows of a SHOW command on the admin console, each a list of column texts."""
        out = subprocess.run(
            ["psql", "-X", "-At", "-h", self.listen[0], "-p", str(self.listen[1]), "-U",
             "pelmora", "-d", "pgbouncer", "-c", command],
            check=True, capture_output=True, text=True)
        return [line.split("|") for line in out.stdout.splitlines()]


def example_config():
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str
    if not config.read(EXAMPLE):
        raise RuntimeError(f"cannot read {EXAMPLE}")
    return config


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: a private network namespace (unshare), and pgbouncer "
                                "and a PostgreSQL cluster run as the user postgres")
    if not os.path.exists(PGBOUNCER):
        raise unittest.SkipTest("pgbouncer is not installed (scripts/install-deps.sh)")
    exclusive()
    enter_private_network()
    global cluster, pooler
    config = example_config()
    backend = int(re.search(r"\bport=(\d+)", config["databases"]["ziredizazo"])[1])
    # Module cleanups run even when this set-up fails half-way, last registered first.
    cluster = Cluster(port=backend)
    unittest.addModuleCleanup(cluster.close)
    cluster.start().serve_site()
    secret = cluster.scram_verifier("pelmora")
    password()  # psql and the binary log in to the pooler with PGPASSWORD
    pooler = Pooler(config, cluster.dir, secret)
    unittest.addModuleCleanup(pooler.stop)
    pooler.start()


ROWS = (
    article(1, "prvi", title="Prvi naslov", content="Prvi pasus.\nDrugi pasus.",
            created_at="now()"),
    article(2, "drugi", source_id=2, original_url="https://starenovine.ba/grad/drugi",
            created_at="now() - interval '5 seconds'"),
)
HOME_RECORDS = [
    {"ID": "2", "Title": "Naslov 2", "Content": "Dovoljno dug tekst članka.", "Slug": "drugi",
     "OriginalUrl": "https://starenovine.ba/grad/drugi", "SourceId": "2",
     "FormatedCreatedAt": "Prije 0 minuta.", "SourceName": "starenovine"},
    {"ID": "1", "Title": "Prvi naslov", "Content": "Prvi pasus.\nDrugi pasus.", "Slug": "prvi",
     "OriginalUrl": "https://www.klix.ba/vijesti/bih/x/1", "SourceId": "1",
     "FormatedCreatedAt": "Prije 0 minuta.", "SourceName": "klix"},
]
ARTICLE_RECORD = dict(HOME_RECORDS[1], Content="Prvi pasus.<br>\nDrugi pasus.")


@contextlib.contextmanager
def held_server_session():
    """An open transaction through the pooler, which keeps one server session to itself until the
    block ends; yields the names of the statements prepared on that session."""
    session = subprocess.Popen(["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", DSN],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        session.stdin.write("begin; select coalesce(string_agg(name, ','), '') || '.'"
                            " from pg_prepared_statements;\n")
        session.stdin.flush()
        yield session.stdout.readline().strip().removesuffix(".").split(",")
    finally:
        session.communicate("commit;\n")


class BehindThePooler(unittest.TestCase):
    """A test with the binary started for it, on fresh rows. A sanitizer's report fails it."""

    def setUp(self):
        # The home page's age labels stay "Prije 0 minuta." for the minute after the rows.
        away_from_midnight()
        replace_articles(*ROWS)
        self.server = Server({f"web/tpl/{n}": t for n, t in PLAIN_TEMPLATES.items()}).start()
        self.addCleanup(self.close_server)

    def close_server(self):
        self.server.close()
        self.assertNotRegex(self.server.stderr(), r"Sanitizer|runtime error")

    def check_pages(self):
        """Both pages as the rows say; returns their bodies."""
        bodies = {}
        for target, title, records in ((HOME, "Pocetna", HOME_RECORDS),
                                       (ARTICLE, "Prvi naslov", [ARTICLE_RECORD])):
            reply = get(target)
            self.assertEqual(reply.status, 200, reply.body)
            self.assertEqual(reply.header("Content-Type"), PAGE_TYPE)
            self.assertEqual(plain_title(reply.body), title)
            self.assertEqual(plain_records(reply.body), records)
            bodies[target] = reply.body
        return bodies

    def check_load(self, records, pages):
        """Every request answered, every 200 the right page, every other an error of the outage."""
        self.assertTrue(records)
        unanswered = [r for r in records if "error" in r]
        self.assertEqual(unanswered, [], f"{len(unanswered)} of {len(records)} unanswered")
        for r in records:
            if r["status"] == 200:
                self.assertEqual(r["body"], pages[r["target"]], "a wrong page")
            else:
                self.assertEqual(r["status"], FAILURE_STATUS[r["target"]], r)
                self.assertEqual(r["type"], TEXT_TYPE)
                self.assertRegex(r["body"], DOWN)
                self.assertTrue(r["body"].endswith("\n") and not r["body"].endswith("\n\n"))
        self.assertIsNone(self.server.process.poll(), "the binary ended")
        return max(r["duration"] for r in records)

    def test_the_pooler_is_in_transaction_mode(self):
        config = {row[0]: row[1] for row in pooler.console("SHOW CONFIG")}
        self.assertEqual(config["pool_mode"], "transaction")
        self.assertEqual((config["listen_addr"], config["listen_port"]), ("127.0.0.1", "5432"))
        self.check_pages()
        pools = [row for row in pooler.console("SHOW POOLS")
                 if row[:2] == ["ziredizazo", "pelmora"]]
        self.assertEqual(len(pools), 1)
        self.assertEqual(pools[0][-1], "transaction")

    def test_pages_when_a_statement_lands_on_another_server_session(self):
        self.check_pages()
        with held_server_session() as prepared:
            # The binary prepared its statements on the session now held: its next ones go to
            # another, which has never heard of them.
            self.assertNotEqual(prepared, [""])
            for _ in range(3):
                self.check_pages()
        for _ in range(3):
            self.check_pages()

    def test_pages_under_concurrent_load(self):
        pages = self.check_pages()
        with Load(16, [HOME, ARTICLE]) as load:
            time.sleep(4)
        slowest = self.check_load(load.records, pages)
        self.assertEqual({r["status"] for r in load.records}, {200})
        # Spread over several server sessions, so statements met sessions that never prepared
        # them, or had them prepared by another client.
        servers = len(pooler.console("SHOW SERVERS"))
        self.assertGreater(servers, 1)
        print(f"\n16 clients for 4 s through the pooler: {len(load.records)} requests, all right, "
              f"slowest {slowest * 1000:.0f} ms; {servers} server connections")

    def restart_under_load(self, stop, start):
        """16 clients while stop() and, 2 s later, start() run; checks every request and that
        pages come back within a few seconds. Returns the requests that both began and ended
        while it was down."""
        pages = self.check_pages()
        with Load(16, [HOME, ARTICLE]) as load:
            time.sleep(1)
            stop()
            stopped = time.monotonic()
            time.sleep(2)
            restarting = time.monotonic()
            start()
            back = time.monotonic()
            recovery = until_served(HOME)
            time.sleep(1)
        slowest = self.check_load(load.records, pages)
        self.assertLess(slowest, WRITE_TIMEOUT)
        self.assertLess(recovery, 5)
        later = [r for r in load.records if r["started"] > back + recovery + 0.1]
        self.assertTrue(later)
        self.assertEqual({r["status"] for r in later}, {200})
        failed = [r for r in load.records if r["status"] != 200]
        texts = sorted({r["body"].splitlines()[0] for r in failed})
        print(f"\nstopped for {restarting - stopped:.1f} s under 16 clients: "
              f"{len(load.records)} requests, {len(failed)} failed ({'; '.join(texts)}), slowest "
              f"{slowest * 1000:.0f} ms; pages again {recovery * 1000:.0f} ms after the restart")
        return [r for r in load.records
                if stopped < r["started"] and r["started"] + r["duration"] < restarting]

    def test_pooler_restarted_under_load(self):
        down = self.restart_under_load(pooler.stop, pooler.start)
        self.assertTrue(down)
        # While it was gone, every request failed with libpq's text for a refused connection.
        for r in down:
            self.assertRegex(r["body"], r"^connection to server at \"127\.0\.0\.1\", "
                             r"port 5432 failed: Connection refused\n", r)

    def test_database_restarted_behind_the_pooler(self):
        # The pooler keeps accepting and holds requests meanwhile (so few may end while it is
        # down); the failures are its own texts and the server's.
        down = self.restart_under_load(lambda: cluster.stop("fast"), cluster.start)
        self.assertNotIn(200, {r["status"] for r in down})

if __name__ == "__main__":
    unittest.main()
