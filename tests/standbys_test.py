"""The site read from two hot standbys through the web machine's pooler, set up as
packaging/standbys/ ships it (pgbouncer in transaction mode before HAProxy with health checks),
the binary in front: the pages under load, the load shared, replication lag as a reader sees it,
and a standby lost and back under load.

Everything runs in a private network namespace: the primary on 192.0.2.10, the standbys on
192.0.2.11 and 192.0.2.12 (the addresses of the shipped configuration, put on the namespace's
loopback), HAProxy on 127.0.0.1:5433 and pgbouncer on 127.0.0.1:5432, where the binary looks for
its database. The figures each test measures are printed.
"""

import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from faults_test import Load, start_server
from private_db import enter_private_network
from replication import Primary, Standby, add_address
from support import REPO_ROOT, TEXT_TYPE, article, exclusive, get, literal, plain_records

SHIPPED = REPO_ROOT / "packaging" / "standbys"
PRIMARY, STANDBYS = "192.0.2.10", ("192.0.2.11", "192.0.2.12")
HOME, ARTICLE = "/", "/1/prvi"
ROWS = tuple(article(i, slug, created_at="now() - interval '1 hour'")
             for i, slug in ((1, "prvi"), (2, "drugi")))
# Older articles, each read by few of many readers at once.
MANY = tuple(article(i, f"clanak-{i}", created_at="now() - interval '3 days'")
             for i in range(100, 300))
# What the pooler and libpq say when the standby under a statement goes away.
STANDBY_LOST = re.compile(
    r"server conn crashed|server closed the connection unexpectedly"
    r"|terminating connection due to (immediate shutdown|administrator) command"
    r"|server login has been failing|could not (send|receive) data|Connection reset by peer"
    r"|no connection to the server")

primary = None
standbys = []
daemons = []
server = None


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: a private network namespace (unshare) and "
                                "PostgreSQL clusters of its own run as the user postgres")
    for tool in ("pgbouncer", "haproxy"):
        if shutil.which(tool, path="/usr/sbin:/usr/bin") is None:
            raise unittest.SkipTest(f"{tool} is not installed (scripts/install-deps.sh)")
    exclusive()
    enter_private_network()
    for address in (PRIMARY, *STANDBYS):
        add_address(address)
    global primary, server
    primary = Primary(PRIMARY, (SHIPPED / "pg_hba.conf").read_text()).start().serve_site()
    rows = ", ".join(f"({r['id']}, {literal(r['title'])}, {literal(r['content'])}, "
                     f"{literal(r['slug'])}, {literal(r['original_url'])}, {r['source_id']}, "
                     f"{r['created_at']})" for r in (*ROWS, *MANY))
    primary.admin("insert into articles (id, title, content, slug, original_url, source_id,"
                  f" created_at) values {rows}")
    for address in STANDBYS:
        standbys.append(Standby(primary, address).start())
    start_pooler(primary)
    server = start_server()


def close_setup(server, nodes):
    """Ends the server, the pooler and HAProxy (`daemons`), then the clusters."""
    if server:
        server.close()
    for daemon in daemons:
        daemon.terminate()
        daemon.wait(timeout=10)
    for node in nodes:
        if node:
            node.close()


def tearDownModule():
    close_setup(server, (*standbys, primary))
    if server and re.search(r"Sanitizer|runtime error", server.stderr()):
        raise AssertionError(server.stderr())


def wait_listening(address, port, process, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        with socket.socket() as s:
            if s.connect_ex((address, port)) == 0:
                return
        if process.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError(f"nothing listens on {address}:{port}")
        time.sleep(0.05)


def start_pooler(primary):
    """HAProxy and pgbouncer with the shipped files; only pgbouncer's paths are filled in, and its
    user list with pelmora's verifier."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="newsfront-pooler-"))
    shutil.chown(work, "postgres", "postgres")
    paths = {"logfile": work / "pgbouncer.log", "pidfile": work / "pgbouncer.pid",
             "auth_file": work / "userlist.txt"}
    ini = (SHIPPED / "pgbouncer.ini").read_text()
    for key, path in paths.items():
        ini, count = re.subn(rf"^{key} = .*$", f"{key} = {path}", ini, flags=re.M)
        assert count == 1, key
    (work / "pgbouncer.ini").write_text(ini)
    paths["auth_file"].write_text(f'"pelmora" "{primary.scram_verifier("pelmora")}"\n')
    haproxy = subprocess.Popen(["haproxy", "-db", "-f", str(SHIPPED / "haproxy.cfg")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    daemons.append(haproxy)
    wait_listening("127.0.0.1", 5433, haproxy)
    pgbouncer = subprocess.Popen(["pgbouncer", str(work / "pgbouncer.ini")], user="postgres",
                                 group="postgres", stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    daemons.append(pgbouncer)
    wait_listening("127.0.0.1", 5432, pgbouncer)


def statements():
    return [standby.statements() for standby in standbys]


def shown(body, target):
    """The (id, title, slug) of each article a page shows."""
    return [(r["ID"], r["Title"], r["Slug"]) for r in plain_records(body)]


EXPECTED = {HOME: [(str(r["id"]), r["title"], r["slug"]) for r in reversed(ROWS)],
            ARTICLE: [("1", ROWS[0]["title"], "prvi")],
            **{f"/{r['id']}/{r['slug']}": [(str(r["id"]), r["title"], r["slug"])] for r in MANY}}
FAILURE_STATUS = {HOME: 500}  # 404 for an article page


class ReadFromStandbys(unittest.TestCase):

    def check_pages(self, records):
        """Every reply is the right page or the database's error; returns the failed ones."""
        self.assertTrue(records)
        self.assertEqual([r for r in records if "error" in r], [])
        failed = []
        for r in records:
            if r["status"] == 200:
                self.assertEqual(shown(r["body"], r["target"]), EXPECTED[r["target"]], r)
            else:
                self.assertEqual(r["status"], FAILURE_STATUS.get(r["target"], 404), r)
                self.assertEqual(r["type"], TEXT_TYPE)
                self.assertRegex(r["body"], STANDBY_LOST)
                failed.append(r)
        self.assertIsNone(server.process.poll(), "the binary ended")
        return failed

    def statements_under_load(self, clients, targets):
        """The statements each standby ran while `clients` keep-alive clients asked for the
        targets for 3 s, every page right; prints them with each standby's share."""
        before = statements()
        with Load(clients, targets) as load:
            time.sleep(3)
        self.assertEqual(self.check_pages(load.records), [])
        ran = [after - b for after, b in zip(statements(), before)]
        self.assertGreater(sum(ran), 0, "the standbys ran none of the statements")
        print(f"\n{len(load.records)} pages of {len(targets)} targets under {clients} clients in "
              f"3 s, all right; statements per standby {ran} "
              f"({', '.join(f'{c / sum(ran):.0%}' for c in ran)})")
        return ran

    def test_pages_right_under_load_from_both_standbys(self):
        ran = self.statements_under_load(16, [HOME, ARTICLE])
        # Two statements a home page (articles and sources), one an article page, or so; what
        # matters is that each standby carries a fair share.
        for count in ran:
            self.assertGreater(count, sum(ran) / 5, ran)

    def test_article_statements_spread_over_both_standbys(self):
        # Many readers of many article pages at once: their statements must spread over the
        # pooler's connections, hence over both standbys, not queue on one. A real share each,
        # with room for a loaded machine; the standbys benchmark gives the figure.
        ran = self.statements_under_load(64, list(EXPECTED)[2:])
        for count in ran:
            self.assertGreaterEqual(count, sum(ran) * 0.2, ran)

    def test_article_written_on_the_primary_shows_within_2_s(self):
        primary.admin("insert into articles (id, title, content, slug, original_url, source_id)"
                      " values (3, 'Naslov 3', 'Svjež tekst.', 'treci',"
                      " 'https://www.klix.ba/vijesti/bih/x/3', 1)")
        written = time.monotonic()
        try:
            while "3" not in [a for a, _, _ in shown(get(HOME).body, HOME)]:
                self.assertLess(time.monotonic() - written, 2, "not on the home page")
                time.sleep(0.005)
            lag = time.monotonic() - written
            reply = get("/3/treci")
            self.assertEqual((reply.status, shown(reply.body, "/3/treci")),
                             (200, [("3", "Naslov 3", "treci")]))
        finally:
            primary.admin("delete from articles where id = 3")
            for standby in standbys:
                standby.wait_for("select count(*) from articles where id = 3", "0")
        print(f"\nan article written on the primary was on the home page {lag * 1000:.0f} ms "
              f"later")

    def test_standby_lost_under_load_and_back(self):
        lost, kept = standbys
        # How a standby goes away, and how it comes back: stopped at once (its connections are
        # reset), or silent (its connections hang until HAProxy's checks give up on it).
        cases = {"stopped": (lambda: lost.stop("immediate"), lost.start),
                 "silent": (lambda: lost.signal(signal.SIGSTOP),
                            lambda: lost.signal(signal.SIGCONT))}
        for name, (lose, restore) in cases.items():
            with self.subTest(name):
                self.lose_and_restore(lost, kept, lose, restore, name)

    def lose_and_restore(self, lost, kept, lose, restore, name):
        with Load(16, [HOME, ARTICLE]) as load:
            carried = lost.statements()
            time.sleep(1)
            self.assertGreater(lost.statements(), carried, "the standby took no load")
            stopped = time.monotonic()
            lose()
            time.sleep(4)
            during = kept.statements()
            time.sleep(1)
            self.assertGreater(kept.statements(), during, "the other standby took no load")
            restore()
            restored = time.monotonic()
            before = lost.statements()
            while lost.statements() == before:
                self.assertLess(time.monotonic() - restored, 20, "the standby takes no load")
                time.sleep(0.05)
            back = time.monotonic() - restored
            time.sleep(1)
        failed = self.check_pages(load.records)
        after_loss = [r for r in load.records if stopped <= r["started"] < restored]
        # Only the statements in flight on the lost standby may fail, in the first moments.
        window = 0
        if failed:
            window = (max(r["started"] + r["duration"] for r in failed)
                      - min(r["started"] for r in failed))
        self.assertLessEqual(window, 3)
        self.assertTrue(all(r["status"] == 200 for r in load.records
                            if r["started"] > restored), "failures after the standby was back")
        slowest = max(r["duration"] for r in after_loss)
        texts = sorted({r["body"].strip() for r in failed})
        print(f"\none standby {name} under 16 clients: {len(failed)} of {len(after_loss)} "
              f"requests failed within {window * 1000:.0f} ms {texts}, the slowest took "
              f"{slowest * 1000:.0f} ms; back, it ran statements again {back * 1000:.0f} ms "
              f"after it was restored")

if __name__ == "__main__":
    unittest.main()
