"""Metrics for Prometheus: the listener NEWSFRONT_METRICS turns on, what it refuses, a scrape that
promtool accepts, and the counters as Debian's real Prometheus scrapes and queries them while the
site serves pages and while its database is stopped.

Everything runs in a private network namespace with a PostgreSQL cluster of its own, as in the
faults tests, so Prometheus, the listener and the stopped database touch nothing else.
"""

import http.client
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from private_db import Cluster, enter_private_network
from support import (HOST, PLAIN_TEMPLATES, REPO_ROOT, TEXT_TYPE, Load, Server, article, exclusive,
                     get, replace_articles, wait_port_free)

METRICS_PORT, PROMETHEUS_PORT = 9464, 9090
METRICS = f"{HOST}:{METRICS_PORT}"
CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8"
HOME, ARTICLE, MISSING, REDIRECT = "/", "/1/prvi", "/nope", "//1/prvi"
RULES = REPO_ROOT / "packaging" / "prometheus" / "newsfront.rules.yml"
FATAL = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "

cluster = None


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: a private network namespace (unshare) and a "
                                "PostgreSQL cluster of its own run as the user postgres")
    for tool in ("prometheus", "promtool"):
        if not shutil.which(tool):
            raise RuntimeError(f"{tool} is missing: scripts/install-deps.sh installs it")
    exclusive()
    enter_private_network()
    global cluster
    cluster = Cluster().start().serve_site()
    replace_articles(article(1, "prvi"), article(2, "drugi"))


def tearDownModule():
    if cluster:
        cluster.close()


def start_server(env=None, wait=True):
    files = {f"web/tpl/{n}": t for n, t in PLAIN_TEMPLATES.items()}
    return Server(files, env=env).start(wait=wait)


def ask(method, target, port=METRICS_PORT):
    """(status, Content-Type, body) of one request on a connection of its own."""
    conn = http.client.HTTPConnection(HOST, port, timeout=30)
    try:
        conn.request(method, target)
        response = conn.getresponse()
        return response.status, response.headers.get("Content-Type"), response.read().decode()
    finally:
        conn.close()


def listening(port):
    with socket.socket() as s:
        return s.connect_ex((HOST, port)) == 0


class WithServer(unittest.TestCase):
    """A test with the binary serving its metrics. A sanitizer's report fails the test."""

    def setUp(self):
        self.server = start_server({"NEWSFRONT_METRICS": METRICS})
        self.addCleanup(self.close_server)

    def close_server(self):
        self.server.close()
        self.assertNotRegex(self.server.stderr(), r"Sanitizer|runtime error")


class Listener(unittest.TestCase):

    def test_a_bad_address_or_a_taken_port_is_the_fatal_line_and_exit_1(self):
        taken = socket.socket()
        taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        taken.bind((HOST, METRICS_PORT + 1))
        taken.listen()
        self.addCleanup(taken.close)
        cases = [
            ("9464", r'NEWSFRONT_METRICS="9464": want host:port, as 127\.0\.0\.1:9464'),
            ("127.0.0.1:99999",
             r'NEWSFRONT_METRICS="127\.0\.0\.1:99999": want host:port, as 127\.0\.0\.1:9464'),
            ("localhost:9464", r"listen tcp localhost:9464: address: .+"),
            (f"{HOST}:{METRICS_PORT + 1}",
             rf"listen tcp 127\.0\.0\.1:{METRICS_PORT + 1}: bind: Address already in use"),
        ]
        for value, line in cases:
            with self.subTest(value=value):
                server = start_server({"NEWSFRONT_METRICS": value}, wait=False)
                try:
                    self.assertEqual(server.process.wait(timeout=30), 1)
                    self.assertRegex(server.stderr(), rf"\A{FATAL}{line}\n\Z")
                    self.assertFalse(listening(8080))
                finally:
                    server.close()

    def test_unset_or_empty_is_no_listener(self):
        for env in ({}, {"NEWSFRONT_METRICS": ""}):
            with self.subTest(env=env):
                server = start_server(env)
                try:
                    self.assertEqual(get(HOME).status, 200)
                    self.assertFalse(listening(METRICS_PORT))
                finally:
                    server.close()
                self.assertEqual(server.stderr(), "")


class Served(WithServer):

    def test_only_get_metrics_is_served_there_and_the_site_is_unchanged(self):
        status, kind, body = ask("GET", "/metrics")
        self.assertEqual((status, kind), (200, CONTENT_TYPE))
        self.assertIn("\nnewsfront_build_info{version=", body)
        self.assertEqual(ask("HEAD", "/metrics")[:2], (200, CONTENT_TYPE))
        self.assertEqual(ask("GET", "/metrics?name=up")[0], 200)
        for method, target in [("GET", "/"), ("GET", "/metrics/"), ("GET", "/metricsx"),
                               ("GET", "//metrics"), ("GET", "/./metrics"), ("POST", "/metrics"),
                               ("DELETE", "/metrics"), ("GET", ARTICLE)]:
            with self.subTest(method=method, target=target):
                self.assertEqual(ask(method, target), (404, TEXT_TYPE, "404 page not found\n"))
        # The site's own port keeps its routes: /metrics is no page of it.
        self.assertEqual(ask("GET", "/metrics", port=8080), (404, TEXT_TYPE,
                                                             "404 page not found\n"))
        self.assertEqual(ask("GET", ARTICLE, port=8080)[0], 200)

    def test_promtool_accepts_a_scrape_taken_under_load(self):
        with Load(16, [HOME, ARTICLE, MISSING, REDIRECT]) as load:
            time.sleep(1)
            status, _, body = ask("GET", "/metrics")
            time.sleep(0.2)
        self.assertEqual(status, 200)
        self.assertTrue(load.records)
        self.assertFalse([r for r in load.records if "error" in r])
        checked = subprocess.run(["promtool", "check", "metrics"], input=body, text=True,
                                 capture_output=True)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        self.assertRegex(body, r'\nnewsfront_http_requests_total\{route="article",code="200"\} '
                               r'[1-9]\d*\n')


class Prometheus:
    """Debian's Prometheus on its own loopback port, scraping the binary's listener every second
    and evaluating the packaged alerting rules, its data in a temporary directory."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="prometheus-e2e-")
        config = pathlib.Path(self.dir.name, "prometheus.yml")
        config.write_text(json.dumps({
            "global": {"scrape_interval": "1s", "evaluation_interval": "1s"},
            "rule_files": [str(RULES)],
            "scrape_configs": [{"job_name": "newsfront",
                                "static_configs": [{"targets": [METRICS]}]}],
        }))
        self.log = open(pathlib.Path(self.dir.name, "log"), "w+")
        self.process = subprocess.Popen(
            ["prometheus", f"--config.file={config}",
             f"--storage.tsdb.path={pathlib.Path(self.dir.name, 'data')}",
             f"--web.listen-address={HOST}:{PROMETHEUS_PORT}", "--log.level=warn"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.until(lambda: self.ready(), "Prometheus is not ready")

    def ready(self):
        try:
            return ask("GET", "/-/ready", port=PROMETHEUS_PORT)[0] == 200
        except OSError:
            return False

    def api(self, path, **params):
        status, _, body = ask("GET", f"/api/v1/{path}?{urllib.parse.urlencode(params)}",
                              port=PROMETHEUS_PORT)
        reply = json.loads(body)
        if status != 200 or reply["status"] != "success":
            raise AssertionError(f"{path} {params}: {body}")
        return reply["data"]

    def value(self, query):
        """The instant query's one value, or None while it has none."""
        result = self.api("query", query=query)["result"]
        if not result:
            return None
        if len(result) != 1:
            raise AssertionError(f"{query}: {result}")
        return float(result[0]["value"][1])

    def until(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.log.seek(0)
                raise AssertionError(f"{what} within {timeout} s; Prometheus said: "
                                     f"{self.log.read()[-2000:]}")
            time.sleep(0.2)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.log.close()
        self.dir.cleanup()


def requests_of(route, code):
    return f'newsfront_http_requests_total{{route="{route}",code="{code}"}}'


def db(family, statement, outcome=None):
    labels = f'statement="{statement}"' + (f',outcome="{outcome}"' if outcome else "")
    return f"newsfront_db_{family}{{{labels}}}"


LIVE_CONNECTIONS = 'sum(newsfront_db_connections{state=~"idle|busy"})'
# Two of the operator docs' health queries (packaging/README.md, "Metrics").
ERROR_RATIO = ('(sum(rate(newsfront_http_requests_total{code=~"5.."}[5m])) or vector(0))'
               ' / sum(rate(newsfront_http_requests_total[5m]))')
STATEMENTS_PER_PAGE = (
    'sum by (statement) (rate(newsfront_db_statements_total[5m]))'
    ' / sum by (statement) (label_replace(rate(newsfront_http_requests_total'
    '{route=~"home|article"}[5m]), "statement", "$1", "route", "(.*)"))')


class ScrapedByPrometheus(WithServer):

    def setUp(self):
        super().setUp()
        self.prometheus = Prometheus()
        self.addCleanup(self.prometheus.close)

    def scraped(self, expected):
        """Waits until Prometheus's last scrape shows every query at its expected value."""
        self.prometheus.until(
            lambda: all(self.prometheus.value(q) == v for q, v in expected.items()),
            f"not scraped: {expected}, but "
            f"{ {q: self.prometheus.value(q) for q in expected} }")

    def test_counters_by_route_and_code_a_p99_and_the_database_stopped(self):
        p = self.prometheus
        counts = {(HOME, "home", 200): 20, (ARTICLE, "article", 200): 30,
                  ("/9/nema", "article", 404): 4, (MISSING, "not_found", 404): 5,
                  (REDIRECT, "redirect", 301): 3}
        # Each series once, so that Prometheus has a value to count on from.
        for target, _, status in counts:
            self.assertEqual(get(target).status, status)
        self.scraped({requests_of(r, c): 1 for _, r, c in counts})
        watched = [requests_of(r, c) for _, r, c in counts] + [
            db("statement_waiters_total", "home"), db("statement_waiters_total", "article"),
            db("statements_total", "home", "ok"), db("statements_total", "article", "ok")]
        before = {q: p.value(q) for q in watched}

        for (target, _, status), count in counts.items():
            for _ in range(count):
                self.assertEqual(get(target).status, status)
        expected = {requests_of(r, c): before[requests_of(r, c)] + n
                    for (_, r, c), n in counts.items()}
        # One statement for each page asked for, and a waiter on it for each request.
        expected[db("statement_waiters_total", "home")] = (
            before[db("statement_waiters_total", "home")] + 20)
        expected[db("statement_waiters_total", "article")] = (
            before[db("statement_waiters_total", "article")] + 34)
        self.scraped(expected)
        for statement, most in (("home", 20), ("article", 34)):
            ran = p.value(db("statements_total", statement, "ok")) - before[
                db("statements_total", statement, "ok")]
            self.assertTrue(1 <= ran <= most, (statement, ran))
        self.assertEqual(p.value('up{job="newsfront"}'), 1)
        for route in ("home", "article"):
            p99 = p.value("histogram_quantile(0.99, sum by (le) (rate("
                          f'newsfront_http_request_duration_seconds_bucket{{route="{route}"}}[1m])))')
            self.assertTrue(0 < p99 <= 10, (route, p99))
        self.assertEqual(p.value(ERROR_RATIO), 0)
        per_page = {r["metric"]["statement"]: float(r["value"][1])
                    for r in p.api("query", query=STATEMENTS_PER_PAGE)["result"]}
        self.assertEqual(per_page.keys(), {"home", "article"})
        # One client asks in turn, so nothing is shared: about one statement a page (rates
        # extrapolate each series over its own samples).
        self.assertTrue(all(0.5 < v < 1.5 for v in per_page.values()), per_page)
        rules = [r for g in p.api("rules")["groups"] for r in g["rules"]]
        self.assertEqual(len(rules), 7)
        p.until(lambda: all(r["health"] == "ok"
                            for g in p.api("rules")["groups"] for r in g["rules"]),
                "the alerting rules are not all evaluated")

        # The database stopped: the pages fail with its error, the pool's connections go.
        errors = db("statements_total", "home", "error")
        errors_before = p.value(errors)
        self.assertGreaterEqual(p.value(LIVE_CONNECTIONS), 1)
        cluster.stop("fast")
        self.addCleanup(lambda: cluster.running() or cluster.start())
        # Pages asked for meanwhile fail with the database's error.
        for _ in range(3):
            for target, _, _ in counts:
                get(target)
        p.until(lambda: p.value(errors) > errors_before, "no error outcome counted")
        p.until(lambda: p.value(LIVE_CONNECTIONS) == 0, "database connections still counted")
        self.assertGreater(p.value('newsfront_db_connects_total{outcome="error"}'), 0)
        cluster.start()


if __name__ == "__main__":
    unittest.main()
