"""The example nginx site of packaging/nginx in front of the binary, as a reader meets it: TLS over
HTTP/1.1 and HTTP/2, plain HTTP moved to https, the security headers on every reply, and the page
cache: a burst on a page sends the backend one request, a new article shows within a second or
so, and pages served before stay readable while the database or the backend is down. In
Chromium, which trusts the test's CA as one an administrator added, the pages are secure, every
feature the Permissions-Policy names is one it knows and denies, and Lighthouse keeps 100 in
every category.

Everything runs in a private network namespace: nginx on ports 80 and 443, the binary on
127.0.0.1:8080 and a PostgreSQL cluster of its own on 5432. nginx runs in a mount namespace of its
own too, where /var/cache and /var/www are the test's directories, so the shipped file runs with
only its server name and certificate paths filled in. The figures measured are printed (they go
in the notes; none is a target here).
"""

import collections
import gzip
import http.client
import os
import pathlib
import random
import re
import shutil
import socket
import ssl
import statistics
import subprocess
import tempfile
import threading
import time
import unittest
import warnings

from private_db import Cluster, enter_private_network
from support import (PAGE_TYPE, REPO_ROOT, TEXT_TYPE, Reply, Server, article, away_from_midnight,
                     chromium, default_templates, exclusive, lighthouse_misses, literal, psql,
                     restore_demo_articles)

SITE = REPO_ROOT / "packaging" / "nginx" / "newsfront.conf"
LAYOUT = REPO_ROOT / "web" / "tpl" / "layout.html"
NAME = "vijesti.test"
CACHE = "nginx-newsfront"  # under /var/cache, as the site names it
# What libpq says while the database is down.
DATABASE_DOWN = re.compile(r"Connection refused|the database system is shutting down")

tmp = None
nginx = None
web = None
cluster = None
tls = None  # the client side: trusts the test's CA only
home = None  # the browser's
driver = None


def run(*args, **options):
    return subprocess.run([str(a) for a in args], check=True, capture_output=True, text=True,
                          **options)


def make_certificates():
    """A CA of the test's own and the site's certificate signed by it."""
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
        "-keyout", tmp / "ca.key", "-out", tmp / "ca.pem", "-subj", "/CN=newsfront test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", tmp / "site.key",
        "-out", tmp / "site.csr", "-subj", f"/CN={NAME}")
    (tmp / "site.ext").write_text(f"subjectAltName=DNS:{NAME}\nbasicConstraints=CA:FALSE\n"
                                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                  "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", tmp / "site.csr", "-CA", tmp / "ca.pem",
        "-CAkey", tmp / "ca.key", "-CAcreateserial", "-days", "2", "-extfile", tmp / "site.ext",
        "-out", tmp / "site.pem")


def filled_site():
    """The shipped site with the server name and the certificate paths replaced, nothing else."""
    text = SITE.read_text()
    for directive, value, count in [("server_name", NAME, 2),
                                    ("ssl_certificate", tmp / "site.pem", 1),
                                    ("ssl_certificate_key", tmp / "site.key", 1),
                                    ("ssl_trusted_certificate", tmp / "ca.pem", 1)]:
        text, n = re.subn(rf"^(\s*{directive}) \S+;$", lambda m: f"{m[1]} {value};", text,
                          flags=re.M)
        if n != count:
            raise RuntimeError(f"{SITE} has {n} {directive} lines, not {count}")
    return text


def nginx_args(*args):
    """nginx with the test's main file (which includes the site), in a mount namespace where
    /var/cache and /var/www are the test's."""
    mounts = 'mount --bind "$1" /var/cache && mount --bind "$2" /var/www && shift 2 && exec "$@"'
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", mounts, "sh",
            str(tmp / "cache"), str(tmp / "www"), "nginx", "-p", str(tmp),
            "-c", str(tmp / "nginx.conf"), *args]


def write_nginx_conf():
    (tmp / "site.conf").write_text(filled_site())
    temp_paths = "".join(f"    {kind}_temp_path {tmp / kind};\n"
                         for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    (tmp / "nginx.conf").write_text(f"""pid {tmp / 'nginx.pid'};
error_log {tmp / 'error.log'};
worker_processes 2;
events {{ worker_connections 512; }}
http {{
    include /etc/nginx/mime.types;
    log_format edge '$request_uri $status $upstream_cache_status $upstream_addr';
    access_log {tmp / 'access.log'} edge;
{temp_paths}    include {tmp / 'site.conf'};
}}
""")


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def setUpModule():
    global tmp, nginx, web, tls, cluster, home, driver
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: private network and mount namespaces, and a "
                                "PostgreSQL cluster run as the user postgres")
    if not shutil.which("nginx"):
        raise unittest.SkipTest("nginx is not installed (scripts/install-deps.sh)")
    exclusive()
    enter_private_network()
    away_from_midnight(margin=900)
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="newsfront-edge-"))
    unittest.addModuleCleanup(shutil.rmtree, tmp, ignore_errors=True)
    # nginx's workers run as nobody: they reach the cache and the webroot through the mounts.
    for d in ("cache", "www/letsencrypt/.well-known/acme-challenge"):
        (tmp / d).mkdir(parents=True)
    os.chmod(tmp, 0o755)
    make_certificates()
    tls = ssl.create_default_context(cafile=tmp / "ca.pem")
    write_nginx_conf()

    cluster = Cluster()
    unittest.addModuleCleanup(cluster.close)
    cluster.start().serve_site()
    restore_demo_articles()
    origin = '{{define "siteOrigin"}}https://' + NAME + "{{end}}\n"
    web = Server({**default_templates(), "web/data/site.html": origin})
    unittest.addModuleCleanup(web.close)
    web.start()

    nginx = subprocess.Popen(nginx_args("-g", "daemon off;"), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    unittest.addModuleCleanup(stop_nginx)
    deadline = time.monotonic() + 10
    while not (listening(443) and listening(80)):
        if nginx.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError(f"nginx did not start: {(tmp / 'error.log').read_text()}")
        time.sleep(0.05)

    home = browser_home()
    driver = chromium(f"--host-resolver-rules=MAP {NAME} 127.0.0.1", home=home)


def stop_nginx():
    if nginx.poll() is None:
        nginx.terminate()
        nginx.wait(timeout=10)


class Edge(http.client.HTTPSConnection):
    """https://vijesti.test/ on 127.0.0.1:443, the name checked against the test's CA."""

    def __init__(self, context=None):
        super().__init__(NAME, 443, timeout=30, context=context or tls)

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", 443), self.timeout)
        self.sock = self._context.wrap_socket(sock, server_hostname=NAME)


def fetch(target, method="GET", body=None, connection=None, scheme="https"):
    """One request to the site by its name, over HTTP/1.1; a fresh connection unless given."""
    conn = connection or (Edge() if scheme == "https"
                          else http.client.HTTPConnection("127.0.0.1", 80, timeout=30))
    try:
        conn.request(method, target, body=body, headers={"Host": NAME})
        response = conn.getresponse()
        return Reply(response, response.read())
    finally:
        if connection is None:
            conn.close()


def curl(target, *options):
    """(HTTP version, status, body) of a GET with curl, which speaks HTTP/2 when asked."""
    out = run("curl", "-sS", "--max-time", "20", "--cacert", tmp / "ca.pem",
              "--resolve", f"{NAME}:443:127.0.0.1", "-o", tmp / "curl.body",
              "-w", "%{http_version} %{response_code}", *options, f"https://{NAME}{target}")
    version, status = out.stdout.split()
    return version, int(status), (tmp / "curl.body").read_text()


def backend_requests(target):
    """The access log's (cache status, upstream address) of each request for the target."""
    lines = (tmp / "access.log").read_text().splitlines()
    return [tuple(line.split()[2:4]) for line in lines if line.split()[0] == target]


def first_article():
    """The first article linked from the home page."""
    return fetch("/").body.split('<h2><a href="', 1)[1].split('"', 1)[0]


def insert(id, slug, title=None):
    """Adds an article of now to the others."""
    row = article(id, slug, title=title)
    psql("insert into articles (id, title, content, slug, original_url, source_id, created_at)"
         f" values ({id}, {literal(row['title'])}, {literal(row['content'])}, {literal(slug)},"
         f" {literal(row['original_url'])}, {row['source_id']}, now())")


class Tls(unittest.TestCase):
    def test_nginx_accepts_the_shipped_file(self):
        result = subprocess.run(nginx_args("-t"), capture_output=True, text=True)
        print(f"\nnginx -t: {result.stderr.strip()}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("test is successful", result.stderr)
        # The test's certificate names no OCSP responder: stapling is the one thing skipped.
        warnings = [line for line in result.stderr.splitlines() if "[warn]" in line]
        self.assertTrue(all("ssl_stapling" in line for line in warnings), warnings)

    def test_pages_over_http1_and_http2(self):
        for target in ["/", first_article()]:
            for flag, version in [("--http1.1", "1.1"), ("--http2", "2")]:
                with self.subTest(target=target, version=version):
                    got, status, body = curl(target, flag)
                    self.assertEqual((got, status), (version, 200))
                    self.assertIn('<html lang="bs"', body)
                    self.assertIn(f'<link rel="canonical" href="https://{NAME}{target}">', body)

    def test_protocols_and_ciphers(self):
        # (highest version the client offers, its TLS 1.2 suites, the server's alert or None when
        # it accepts); the client allows what OpenSSL's defaults forbid, so a refusal is the
        # server's.
        for version, ciphers, alert in [
                ("TLSv1_3", None, None),
                ("TLSv1_2", "ECDHE-RSA-AES128-GCM-SHA256", None),
                ("TLSv1_2", "ECDHE-RSA-CHACHA20-POLY1305", None),
                ("TLSv1_2", "AES128-GCM-SHA256", "HANDSHAKE_FAILURE"),  # no forward secrecy
                ("TLSv1_2", "ECDHE-RSA-AES128-SHA", "HANDSHAKE_FAILURE"),  # CBC
                ("TLSv1_1", "DEFAULT", "PROTOCOL_VERSION")]:
            with self.subTest(version=version, ciphers=ciphers):
                context = ssl.create_default_context(cafile=tmp / "ca.pem")
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", DeprecationWarning)  # TLS 1.1, on purpose
                    context.maximum_version = ssl.TLSVersion[version]
                    context.minimum_version = min(ssl.TLSVersion[version], ssl.TLSVersion.TLSv1_2)
                if ciphers:
                    context.set_ciphers(ciphers + ":@SECLEVEL=0")
                conn = Edge(context)
                try:
                    if alert:
                        with self.assertRaisesRegex(ssl.SSLError, alert):
                            conn.connect()
                        continue
                    conn.connect()
                    self.assertEqual(conn.sock.version(), version.replace("_", "."))
                    self.assertEqual(fetch("/", connection=conn).status, 200)
                finally:
                    conn.close()

    def test_plain_http_moves_to_https_but_for_acme_challenges(self):
        for target in ["/", "/1/x?utm_source=y", "//"]:
            with self.subTest(target=target):
                reply = fetch(target, scheme="http")
                self.assertEqual(reply.status, 301)
                self.assertEqual(reply.header("Location"), f"https://{NAME}{target}")
        token = tmp / "www" / "letsencrypt" / ".well-known" / "acme-challenge" / "t0ken"
        token.write_text("t0ken.key-authorization")
        token.chmod(0o644)
        reply = fetch("/.well-known/acme-challenge/t0ken", scheme="http")
        self.assertEqual((reply.status, reply.body), (200, "t0ken.key-authorization"))


def meta_policy():
    """The directives of the pages' own <meta> policy."""
    policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"',
                       LAYOUT.read_text())[1]
    return {d.strip() for d in policy.split(";")}


def permissions_denied(value):
    return {entry.strip().removesuffix("=()") for entry in value.split(",")}


class Headers(unittest.TestCase):
    def test_every_reply_carries_the_security_headers(self):
        policy = meta_policy() | {"frame-ancestors 'none'"}
        article_page = first_article()
        # (method, target, body, status, Location); 413 is nginx's own reply.
        for method, target, body, status, location in [
                ("GET", "/", None, 200, None),
                ("GET", article_page, None, 200, None),
                ("GET", "/index.html", None, 404, None),
                ("GET", "/5/", None, 404, None),
                ("GET", "/abc/x", None, 404, None),
                ("GET", "//", None, 301, "/"),
                ("GET", "//?page=2", None, 301, "/?page=2"),
                ("GET", "/a/../", None, 301, "/"),
                ("POST", "/", "x" * 100_000, 413, None)]:
            with self.subTest(method=method, target=target):
                reply = fetch(target, method, body)
                self.assertEqual(reply.status, status)
                self.assertEqual(reply.header("Location"), location)
                if status == 404:
                    self.assertEqual(reply.body, "404 page not found\n")
                    self.assertEqual(reply.header("Content-Type"), TEXT_TYPE)
                if status == 200:
                    self.assertEqual(reply.header("Content-Type"), PAGE_TYPE)
                headers = reply.headers
                for name in ["Strict-Transport-Security", "Content-Security-Policy",
                             "X-Content-Type-Options", "Referrer-Policy", "Permissions-Policy"]:
                    self.assertEqual(len(headers.get_all(name) or []), 1, name)
                self.assertEqual(headers["Strict-Transport-Security"],
                                 "max-age=63072000; includeSubDomains")
                self.assertEqual({d.strip() for d in headers["Content-Security-Policy"].split(";")},
                                 policy)
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
                self.assertEqual(headers["Referrer-Policy"], "strict-origin-when-cross-origin")
                self.assertLessEqual({"camera", "microphone", "geolocation", "payment", "usb"},
                                     permissions_denied(headers["Permissions-Policy"]))

    def test_compression_and_upstream_keep_alive(self):
        conn = Edge()
        try:
            conn.request("GET", "/", headers={"Accept-Encoding": "gzip"})
            response = conn.getresponse()
            body = response.read()
            self.assertEqual(response.headers["Content-Encoding"], "gzip")
            self.assertIn(b"<html", gzip.decompress(body))
            self.assertIn("Accept-Encoding", response.headers["Vary"])
        finally:
            conn.close()
        # nginx keeps its connection to the backend open for the next request.
        kept = run("ss", "-Htn", "state", "established", "( dport = :8080 )").stdout
        self.assertTrue(kept.strip(), "nginx keeps no idle connection to the backend")


class Cache(unittest.TestCase):
    def test_a_burst_on_a_cold_page_reaches_the_backend_once(self):
        insert(900001, "nalet", title="Nalet")
        target = "/900001/nalet"
        clients = 64
        start = threading.Barrier(clients)
        replies, durations = [None] * clients, [0.0] * clients

        def reader(i):
            conn = Edge()
            conn.connect()
            start.wait()
            began = time.monotonic()
            replies[i] = fetch(target, connection=conn)
            durations[i] = time.monotonic() - began
            conn.close()

        threads = [threading.Thread(target=reader, args=(i,)) for i in range(clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual({r.status for r in replies}, {200})
        self.assertEqual(len({r.body for r in replies}), 1)
        logged = backend_requests(target)
        print(f"\n{clients} readers of a cold page: cache statuses "
              f"{dict(collections.Counter(s for s, _ in logged))}, slowest {max(durations):.2f} s")
        self.assertEqual(len(logged), clients)
        self.assertEqual([addr for _, addr in logged if addr != "-"], ["127.0.0.1:8080"])

    def test_a_new_article_is_on_the_home_page_within_2_s(self):
        # nginx counts the 1 s a page is kept in whole seconds: a page stored during one second
        # is served until the end of the next. So 2 s, and the render of the fresh page.
        bound = 2.25
        conn = Edge()
        delays = []
        try:
            for i in range(8):
                # A steady reader meanwhile, so that the cache refreshes as under traffic; the
                # insert comes at any point of a second.
                settle = time.monotonic() + random.uniform(0.2, 1.2)
                while time.monotonic() < settle:
                    fetch("/", connection=conn)
                    time.sleep(0.01)
                title = f"Svjeza vijest {i}"
                insert(900100 + i, f"svjeza-{i}", title=title)
                inserted = time.monotonic()
                while title not in fetch("/", connection=conn).body:
                    self.assertLess(time.monotonic() - inserted, bound, "not on the home page")
                    time.sleep(0.01)
                delays.append(time.monotonic() - inserted)
        finally:
            conn.close()
        print(f"\nnew article on the home page after {min(delays):.2f}–{max(delays):.2f} s "
              f"(mean {statistics.mean(delays):.2f} s, {len(delays)} inserts)")

    def outage(self, visited, unvisited, seconds=3):
        """Asks for the visited pages for some seconds: each must be the last good one. Returns
        the slowest reply and the reply for the page never visited."""
        slowest = 0.0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for target, body in visited.items():
                began = time.monotonic()
                reply = fetch(target)
                slowest = max(slowest, time.monotonic() - began)
                self.assertEqual((reply.status, reply.body), (200, body), target)
        return slowest, fetch(unvisited)

    def test_pages_served_before_stay_readable_through_an_outage(self):
        insert(900201, "procitana")
        insert(900202, "neprocitana")
        insert(900203, "za-pauzu")
        # The last good replies, as the cache holds them.
        visited = {t: fetch(t).body for t in ["/", "/900201/procitana"]}

        cluster.stop()
        try:
            slowest, reply = self.outage(visited, "/900202/neprocitana")
            print(f"\ndatabase down 3 s: visited pages 200, the last good ones, slowest "
                  f"{slowest * 1000:.0f} ms; never visited: {reply.status} {reply.body.strip()!r}")
            self.assertEqual(reply.status, 404)
            self.assertRegex(reply.body, DATABASE_DOWN)
        finally:
            cluster.start()

        web.stop()
        try:
            slowest, reply = self.outage(visited, "/900203/za-pauzu")
            print(f"backend down 3 s: visited pages 200, slowest {slowest * 1000:.0f} ms; "
                  f"never visited: {reply.status}")
            self.assertEqual(reply.status, 502)
        finally:
            web.start()

        insert(900204, "poslije", title="Vijest poslije kvara")
        back = time.monotonic()
        while "Vijest poslije kvara" not in fetch("/").body:
            self.assertLess(time.monotonic() - back, 10, "the home page stays stale")
            time.sleep(0.01)
        print(f"all back: a new article on the home page after {time.monotonic() - back:.2f} s")

    def test_a_deleted_article_stays_until_purged(self):
        insert(900301, "obrisana")
        target = "/900301/obrisana"
        good = fetch(target).body
        psql("delete from articles where id = 900301")
        time.sleep(1.2)
        self.assertEqual((fetch(target).status, fetch(target).body), (200, good))
        # As packaging/README.md says, with the cache directory the test's.
        subprocess.run(f"grep -rlZFx 'KEY: {target}' {tmp / 'cache' / CACHE} | xargs -0 rm -f",
                       shell=True, check=True)
        reply = fetch(target)
        self.assertEqual(reply.status, 404)
        self.assertIn("no rows", reply.body)


def browser_home():
    """A HOME whose NSS database trusts the test's CA, as Chromium on Linux takes a CA the
    system's administrator added: the pages count as secure, with no certificate error ignored."""
    home = tmp / "browser-home"
    nssdb = home / ".pki" / "nssdb"
    nssdb.mkdir(parents=True)
    run("certutil", "-N", "-d", f"sql:{nssdb}", "--empty-password")
    run("certutil", "-A", "-d", f"sql:{nssdb}", "-n", "newsfront test CA", "-t", "C,,",
        "-i", tmp / "ca.pem")
    return home


class Browser(unittest.TestCase):
    def test_the_browser_knows_and_denies_every_feature_the_header_names(self):
        driver.get(f"https://{NAME}/")
        self.assertTrue(driver.execute_script("return window.isSecureContext"))
        denied = permissions_denied(fetch("/").header("Permissions-Policy"))
        # A name the browser does not know would deny nothing.
        known = set(driver.execute_script("return document.featurePolicy.features()"))
        self.assertEqual(denied - known, set())
        allowed = set(driver.execute_script("return document.featurePolicy.allowedFeatures()"))
        self.assertEqual(denied & allowed, set())

    def test_lighthouse_scores_both_pages_100_in_every_category_through_https(self):
        for target in ["/", first_article()]:
            with self.subTest(target=target):
                found = lighthouse_misses(f"https://{NAME}{target}", chrome_flags=[
                    f'--host-resolver-rules="MAP {NAME} 127.0.0.1"'], home=home)
                if found:
                    self.fail("\n".join(["Lighthouse:", *sum(found.values(), [])]))


if __name__ == "__main__":
    unittest.main()
