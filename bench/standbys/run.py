#!/usr/bin/env python3
"""The home and article pages through a web machine's pooler (packaging/standbys/ as shipped)
with two hot standbys, then with one, in the same run, and the statements each standby ran and
its share of them.
Writes a Markdown table to the terminal and to bench/results/<date>-standbys.md.

  bench/standbys/run.py      (as root, from anywhere)

Everything runs in a private network namespace: the primary and the standbys are private
clusters on 192.0.2.10-12, the pooler on 127.0.0.1:5432, the release binary on 127.0.0.1:8080,
all on this machine's cores, so the figures compare one standby with two, not machines.

Settings: DURATION (seconds per run, 10), CONNECTIONS (wrk connections, 16), WEB (the binary,
started from the repository root; build/release/web).
"""

import datetime
import os
import pathlib
import re
import subprocess
import sys
import time

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests"))
os.environ.setdefault("REPO_ROOT", str(REPO))
WEB = os.environ["WEB_BINARY"] = os.environ.get("WEB", str(REPO / "build" / "release" / "web"))

from private_db import enter_private_network  # noqa: E402
from replication import Primary, Standby, add_address  # noqa: E402
from standbys_test import PRIMARY, SHIPPED, STANDBYS, close_setup, start_pooler  # noqa: E402
from support import Server, exclusive  # noqa: E402

DURATION = int(os.environ.get("DURATION", "10"))
CONNECTIONS = int(os.environ.get("CONNECTIONS", "16"))
ARTICLES = 100050
PAGES = {"home": [], "article": ["-s", str(REPO / "bench" / "site" / "article.lua")]}


def wrk(page):
    args = ["wrk", "-t2", f"-c{CONNECTIONS}", f"-d{DURATION}s", *PAGES[page],
            "http://127.0.0.1:8080/"]
    out = subprocess.run(args, check=True, capture_output=True, text=True,
                         env=dict(os.environ, ARTICLES=str(ARTICLES))).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rate, int(bad.group(1)) if bad else 0


def main():
    if os.geteuid() != 0:
        sys.exit("run as root: a private network namespace and PostgreSQL clusters of its own")
    if not os.access(WEB, os.X_OK):
        sys.exit(f"{WEB} missing: cmake --preset release && cmake --build --preset release "
                 "--target web")
    exclusive()
    enter_private_network()
    for address in (PRIMARY, *STANDBYS):
        add_address(address)
    primary = Primary(PRIMARY, (SHIPPED / "pg_hba.conf").read_text()).start().serve_site()
    primary.run_file(REPO / "bench" / "site" / "dataset.sql")
    standbys = [Standby(primary, address).start() for address in STANDBYS]
    server = None
    try:
        start_pooler(primary)
        server = Server(cwd=str(REPO)).start()
        for page in PAGES:
            wrk(page)  # warms the caches of the standbys and the pooler's connections
        rows = []
        for label, serving in (("two standbys", standbys), ("one standby", standbys[:1])):
            if len(serving) < len(standbys):
                standbys[1].stop("fast")
                time.sleep(2)  # HAProxy's checks take it out
            for page in PAGES:
                before = [s.statements() for s in serving]
                rate, bad = wrk(page)
                ran = [s.statements() - b for s, b in zip(serving, before)]
                rows.append((label, page, rate, bad, ran))
    finally:
        close_setup(server, (*standbys, primary))
    cores = os.cpu_count()
    lines = [f"# Pages through the pooler, two hot standbys and one ({datetime.date.today()}, "
             f"{cores} cores)", "",
             f"wrk -t2 -c{CONNECTIONS}, {DURATION} s a run; the release binary, pgbouncer, HAProxy,"
             " the primary and the standbys share this machine's cores. Statements counted by"
             " pg_stat_statements on each standby.", "",
             "| standbys | page | pages/s | non-2xx | statements per standby | statements/s per "
             "standby | share per standby |", "|---|---|---|---|---|---|---|"]
    for label, page, rate, bad, ran in rows:
        per_second = " / ".join(f"{r / DURATION:,.0f}" for r in ran)
        shares = " / ".join(f"{r / max(sum(ran), 1):.0%}" for r in ran)
        lines.append(f"| {label} | {page} | {rate:,.0f} | {bad} | "
                     f"{' / '.join(f'{r:,}' for r in ran)} | {per_second} | {shares} |")
    table = "\n".join(lines) + "\n"
    print(table)
    results = REPO / "bench" / "results" / f"{datetime.date.today()}-standbys.md"
    results.write_text(table)


if __name__ == "__main__":
    main()
