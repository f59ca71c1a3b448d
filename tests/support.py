"""Shared fixtures of the end-to-end tests: the demo database, the server process, HTTP helpers.

Every test talks to the built binary on 127.0.0.1:8080 and to the table `articles` of the
database ziredizazo, so CTest runs these tests one at a time (RESOURCE_LOCK).
"""

import datetime
import fcntl
import http.client
import json
import os
import pathlib
import socket
import subprocess
import tempfile
import threading
import time
import unittest

REPO_ROOT = pathlib.Path(
    os.environ.get("REPO_ROOT", pathlib.Path(__file__).resolve().parent.parent))
WEB_BINARY = os.environ.get("WEB_BINARY", str(REPO_ROOT / "build" / "dev" / "web"))
HOST, PORT = "127.0.0.1", 8080
DSN = "host=127.0.0.1 port=5432 user=pelmora dbname=ziredizazo sslmode=disable"
WRITE_TIMEOUT = 15  # seconds, as the binary sets it


_machine_lock = None


def exclusive():
    """Holds a machine-wide lock until the process ends. CTest's RESOURCE_LOCK orders the tests
    of one ctest run, but two checkouts on one machine share the port and the database too."""
    global _machine_lock
    if _machine_lock is None:
        _machine_lock = open(pathlib.Path(tempfile.gettempdir(), "newsfront-e2e.lock"), "a")
        fcntl.flock(_machine_lock, fcntl.LOCK_EX)


def password():
    """The role pelmora's password: PGPASSWORD, or this checkout's own when it is unset."""
    if "PGPASSWORD" not in os.environ:
        os.environ["PGPASSWORD"] = subprocess.run(
            [str(REPO_ROOT / "scripts" / "password.sh")], check=True, capture_output=True, text=True
        ).stdout.strip()
    return os.environ["PGPASSWORD"]


def psql(sql="", *files):
    """Runs SQL (and files) as pelmora on ziredizazo; returns the unaligned output."""
    password()
    args = ["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", DSN]
    for f in files:
        args += ["-f", str(f)]
    if sql:
        args += ["-c", sql]
    # Bytes, decoded by hand: text mode would turn "\r\n" into "\n".
    return subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8")


def literal(value):
    """A SQL literal for None, int or str (escape-string syntax keeps CR and LF exact)."""
    if value is None:
        return "null"
    if isinstance(value, int):
        return str(value)
    escaped = (value.replace("\\", "\\\\").replace("'", "\\'")
               .replace("\n", "\\n").replace("\r", "\\r"))
    return f"E'{escaped}'"


def at(instant):
    """A timestamptz literal for an aware datetime."""
    return f"'{instant.isoformat()}'::timestamptz"


def local_midnight(now=None):
    now = now or datetime.datetime.now().astimezone()
    return now.replace(hour=0, minute=0, second=0, microsecond=0)


def away_from_midnight(margin=90):
    """Waits while the local day is about to change or has just changed, so that rows placed
    relative to today stay today for the whole test."""
    while True:
        now = datetime.datetime.now().astimezone()
        since = (now - local_midnight(now)).total_seconds()
        if margin < since < 86400 - margin:
            return
        time.sleep(5)


def article(id, slug="x", *, title=None, content="Dovoljno dug tekst članka.", source_id=1,
            created_at="now()", original_url="https://www.klix.ba/vijesti/bih/x/1"):
    """One row of `articles`; created_at is a SQL expression."""
    return dict(id=id, title=title if title is not None else f"Naslov {id}", content=content,
                slug=slug, original_url=original_url, source_id=source_id, created_at=created_at)


def replace_articles(*rows):
    """Replaces every row of `articles` with the given ones."""
    values = ",\n".join(
        f"({r['id']}, {literal(r['title'])}, {literal(r['content'])}, {literal(r['slug'])}, "
        f"{literal(r['original_url'])}, {r['source_id']}, {r['created_at']})"
        for r in rows)
    sql = "begin; delete from articles;"
    if rows:
        sql += ("insert into articles (id, title, content, slug, original_url, source_id, "
                f"created_at) values {values};")
    psql(sql + " commit;")


def restore_demo_articles():
    """Puts the demo articles of `make run` back after a test module replaced them."""
    psql("truncate articles restart identity;")
    psql("", REPO_ROOT / "scripts" / "schema.sql", REPO_ROOT / "scripts" / "demo-articles.sql")


def full_date(sql_instant):
    """The long age label of an old article, written by the database in its session zone."""
    return psql(f"select to_char({sql_instant}, 'MM.DD.YYYY. HH24:MI:SS');").strip()


# Templates that print every field plainly, one article per <p>, fields split by "|", so that
# tests can compare exact values.
PLAIN_TEMPLATES = {
    "home.html": (
        '{{define "homeHTML"}}<!DOCTYPE html><title>{{.title}}</title>\n'
        "{{range .articles}}<p>{{.ID}}|{{.Title}}|{{.Content}}|{{.Slug}}|{{.OriginalUrl}}|"
        "{{.SourceId}}|{{.FormatedCreatedAt}}|{{.SourceName}}</p>\n"
        "{{else}}<p>none</p>\n{{end}}{{end}}\n"),
    "article.html": (
        '{{define "articleHTML"}}<!DOCTYPE html><title>{{.title}}</title>\n'
        "<p>{{.article.ID}}|{{.article.Title}}|{{.article.Content}}|{{.article.Slug}}|"
        "{{.article.OriginalUrl}}|{{.article.SourceId}}|{{.article.FormatedCreatedAt}}|"
        "{{.article.SourceName}}</p>\n{{end}}\n"),
}

FIELDS = ("ID", "Title", "Content", "Slug", "OriginalUrl", "SourceId", "FormatedCreatedAt",
          "SourceName")


def plain_records(body):
    """The records a plain template printed, as dicts of field texts."""
    records = []
    for chunk in body.split("<p>")[1:]:
        text = chunk.rsplit("</p>", 1)[0]
        if text == "none":
            continue
        records.append(dict(zip(FIELDS, text.split("|"))))
    return records


def plain_title(body):
    return body.split("<title>", 1)[1].split("</title>", 1)[0]


def default_templates():
    """The repository's default templates, as files for a Server of their own."""
    return {f"web/tpl/{p.name}": p.read_text(encoding="utf-8")
            for p in sorted((REPO_ROOT / "web" / "tpl").glob("*.html"))}


def port_free():
    with socket.socket() as s:
        return s.connect_ex((HOST, PORT)) != 0


def wait_port_free(timeout=30):
    deadline = time.monotonic() + timeout
    while not port_free():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


class Server:
    """The binary, started in a temporary working directory with the given template files.

    files maps paths relative to the working directory ("web/tpl/home.html") to their text;
    a text of None makes a directory. cwd, when given, is used instead (the repository root).
    merge_output sends standard error into the standard output file, to keep the lines' order.
    preexec_fn runs in the child before the binary starts (to set resource limits, say).
    env holds variables set for the binary on top of this process's environment.
    """

    def __init__(self, files=None, cwd=None, merge_output=False, preexec_fn=None, env=None):
        self._preexec_fn = preexec_fn
        self._env = env or {}
        self._tmp = None
        if cwd is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="web-e2e-")
            cwd = self._tmp.name
            for rel, text in (files or {}).items():
                path = pathlib.Path(cwd, rel)
                if text is None:
                    path.mkdir(parents=True, exist_ok=True)
                else:
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text(text, encoding="utf-8")
        self.cwd = cwd
        self._out = tempfile.TemporaryFile()
        self._err = self._out if merge_output else tempfile.TemporaryFile()
        self._output = None
        self.process = None

    def start(self, wait=True):
        """Starts the binary; with wait, until it listens (the port must be free before)."""
        if wait and not wait_port_free():
            self.close()
            raise RuntimeError(f"{HOST}:{PORT} is already in use; stop what listens there first")
        self.process = subprocess.Popen([WEB_BINARY], cwd=self.cwd, stdin=subprocess.DEVNULL,
                                        stdout=self._out, stderr=self._err,
                                        preexec_fn=self._preexec_fn,
                                        env=dict(os.environ, **self._env))
        if wait:
            self._wait_listening()
        return self

    def _wait_listening(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"web exited with {self.process.returncode}: {self.stderr()}")
            if not port_free():
                return
            time.sleep(0.05)
        raise RuntimeError("web did not listen on 127.0.0.1:8080 in time")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
            wait_port_free()

    @staticmethod
    def _text(file):
        if file.closed:
            return ""
        file.seek(0)
        return file.read().decode("utf-8", "replace")

    def stdout(self):
        return self._output[0] if self._output else self._text(self._out)

    def stderr(self):
        return self._output[1] if self._output else self._text(self._err)

    def close(self):
        """Stops the binary and removes its directory; its output stays readable."""
        self.stop()
        if self._output is None:
            self._output = (self.stdout(), self.stderr())
            self._out.close()
            self._err.close()
        if self._tmp:
            self._tmp.cleanup()
            self._tmp = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


class Reply:
    def __init__(self, response, body):
        self.status = response.status
        self.headers = response.headers
        self.raw = body
        self.body = body.decode("utf-8")

    def header(self, name):
        return self.headers.get(name)


def request(method, target, body=None, headers=None, connection=None):
    """Sends the request target as given (http.client leaves "//" and "%2F" untouched)."""
    conn = connection or http.client.HTTPConnection(HOST, PORT, timeout=30)
    try:
        conn.request(method, target, body=body, headers=headers or {})
        response = conn.getresponse()
        return Reply(response, response.read())
    finally:
        if connection is None:
            conn.close()


def get(target):
    return request("GET", target)


def until_served(target, timeout=30):
    """Asks for the page until it is served (200); returns how long that took. Fails after
    `timeout` seconds with the last reply's body."""
    started = time.monotonic()
    while (reply := get(target)).status != 200:
        if time.monotonic() - started > timeout:
            raise AssertionError(f"{target} not served within {timeout} s: {reply.body}")
        time.sleep(0.01)
    return time.monotonic() - started


def chromium(*extra_flags, home=None):
    """Headless Chromium driven through ChromeDriver, with a fresh profile, for the tests of the
    calling module (call it from setUpModule): it quits, and its profile is removed, when they
    end. home is the browser's HOME (where it finds its NSS certificate database), this
    process's unless given."""
    # Imported here: only the browser tests need Selenium.
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.TemporaryDirectory(prefix="chromium-e2e-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--hide-scrollbars", f"--user-data-dir={profile.name}",
                 *extra_flags]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    unittest.addModuleCleanup(profile.cleanup)
    env = {**os.environ, "HOME": str(home)} if home else None
    driver = webdriver.Chrome(options=options, service=Service("/usr/bin/chromedriver", env=env))
    unittest.addModuleCleanup(driver.quit)
    return driver


LIGHTHOUSE = REPO_ROOT / ".local" / "lighthouse" / "node_modules" / ".bin" / "lighthouse"
CATEGORIES = {"performance", "accessibility", "best-practices", "seo"}
# Performance is scored from the trace of one load, which a busy machine stretches now and then
# (a blocking time of 120 ms in one run of ten here); Lighthouse's own advice is to look at
# several runs. The other categories do not vary, so a miss there counts at once.
PERFORMANCE_RUNS = 3


def lighthouse(url, chrome_flags=(), home=None):
    """Lighthouse's report on the page (mobile, its default), run with Debian's Chromium; home is
    the browser's HOME (where it finds its NSS certificate database), a fresh one unless given."""
    if not LIGHTHOUSE.exists():
        raise RuntimeError(f"{LIGHTHOUSE} is missing: run scripts/install-deps.sh")
    flags = ["--headless=new", "--disable-gpu", *chrome_flags]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    with tempfile.TemporaryDirectory(prefix="lighthouse-e2e-") as tmp:
        report = pathlib.Path(tmp, "report.json")
        run = subprocess.run([str(LIGHTHOUSE), url, "--quiet", "--output=json",
                              f"--output-path={report}", f"--chrome-flags={' '.join(flags)}"],
                             env={**os.environ, "CHROME_PATH": "/usr/bin/chromium", "TMPDIR": tmp,
                                  "HOME": str(home or tmp)},
                             capture_output=True, text=True, timeout=240)
        if run.returncode != 0:
            raise RuntimeError(f"lighthouse exited with {run.returncode}: {run.stderr[-2000:]}")
        return json.loads(report.read_text(encoding="utf-8"))


def misses(report):
    """The categories below 100 by id, each with lines naming the audits that cost it points."""
    found = {}
    for name, category in report["categories"].items():
        score = round(category["score"] * 100)
        if score == 100:
            continue
        lines = found[name] = [f"{category['title']}: {score}"]
        for ref in category["auditRefs"]:
            audit = report["audits"][ref["id"]]
            if ref["weight"] > 0 and audit["score"] is not None and audit["score"] < 1:
                detail = audit.get("explanation") or audit.get("displayValue") or ""
                lines.append(f"  {audit['id']} ({audit['score']}): {audit['title']} {detail}")
    return found


def lighthouse_misses(url, **options):
    """Lighthouse's misses on the page (see misses), run again while performance alone misses,
    up to PERFORMANCE_RUNS times. Fails when a run ends elsewhere or lacks a category."""
    for _ in range(PERFORMANCE_RUNS):
        report = lighthouse(url, **options)
        if report["finalDisplayedUrl"] != url or set(report["categories"]) != CATEGORIES:
            raise AssertionError(f"Lighthouse audited {report['finalDisplayedUrl']} with the "
                                 f"categories {sorted(report['categories'])}")
        found = misses(report)
        if set(found) != {"performance"}:
            break
    return found


class Load:
    """Client threads asking for the targets in turn on keep-alive connections; every request is
    recorded with its start, duration and reply, or the exception that replaced the reply."""

    def __init__(self, threads, targets):
        self.targets = targets
        self.records = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._run, args=(i,)) for i in range(threads)]

    def __enter__(self):
        for t in self._threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        for t in self._threads:
            t.join()

    def _run(self, index):
        conn = http.client.HTTPConnection(HOST, PORT, timeout=WRITE_TIMEOUT + 15)
        turn = index
        while not self._stop.is_set():
            target = self.targets[turn % len(self.targets)]
            turn += 1
            started = time.monotonic()
            try:
                conn.request("GET", target)
                response = conn.getresponse()
                body = response.read().decode("utf-8")
                record = dict(target=target, status=response.status, body=body,
                              type=response.headers.get("Content-Type"))
            except (OSError, http.client.HTTPException) as e:
                record = dict(target=target, error=repr(e))
                conn.close()
                conn = http.client.HTTPConnection(HOST, PORT, timeout=WRITE_TIMEOUT + 15)
            record.update(started=started, duration=time.monotonic() - started)
            with self._lock:
                self.records.append(record)
        conn.close()


PAGE_TYPE = "text/html; charset=utf-8"
TEXT_TYPE = "text/plain; charset=utf-8"
