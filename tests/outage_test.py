"""The database server unreachable: the home page answers 500 and the article page 404, both
with libpq's own connection error. The shared PostgreSQL keeps running: the binary runs in a
private network namespace where nothing listens on 127.0.0.1:5432."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import unittest

from support import TEXT_TYPE

HERE = pathlib.Path(__file__).resolve().parent


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root for a private network namespace (unshare --net)")
    if not shutil.which("unshare"):
        raise unittest.SkipTest("needs unshare (util-linux)")


class DatabaseUnreachable(unittest.TestCase):
    def test_pages_show_the_connection_error(self):
        probe = subprocess.run(["unshare", "--net", "--", sys.executable, "outage_probe.py"],
                               cwd=HERE, capture_output=True, text=True, timeout=120)
        self.assertEqual(probe.returncode, 0, probe.stderr)
        replies = json.loads(probe.stdout)

        home, page = replies["/"], replies["/1/x"]
        self.assertEqual(home["status"], 500)
        self.assertEqual(page["status"], 404)
        for reply in (home, page):
            self.assertEqual(reply["type"], TEXT_TYPE)
            self.assertRegex(reply["body"], r"port 5432 failed: Connection refused")
            # libpq's own trailing line feed is dropped; the reply adds exactly one.
            self.assertTrue(reply["body"].endswith("\n") and not reply["body"].endswith("\n\n"))
        self.assertEqual(home["body"], page["body"])
        self.assertEqual(replies["/nope"]["body"], "404 page not found\n")


if __name__ == "__main__":
    unittest.main()
