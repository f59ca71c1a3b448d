"""Start-up: the template files found, a template set that fails, and a port already taken."""

import datetime
import re
import socket
import unittest

from support import (HOST, PLAIN_TEMPLATES, PORT, TEXT_TYPE, Server, article, exclusive, get,
                     replace_articles, restore_demo_articles)

FATAL_LINE = re.compile(r"^(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d) .+$")


def setUpModule():
    exclusive()
    replace_articles(article(1, "x"))


def tearDownModule():
    restore_demo_articles()


def found(*paths):
    return "".join(f"Template found:  {p}\n" for p in paths)


def started(files):
    """Starts the binary with the files, stops it, and returns what it wrote to stdout."""
    with Server(files) as server:
        pass
    return server.stdout()


class TemplateFiles(unittest.TestCase):
    def test_lines_for_each_file_in_directory_then_name_order(self):
        page = '{{define "p"}}x{{end}}'
        files = {
            "web/tpl/b.html": page, "web/tpl/a.html": page, "web/tpl/Z.html": page,
            "web/tpl/a.html.bak": page, "web/tpl/notes.htm": page, "web/tpl/index.HTML": page,
            "web/tpl/html": page, "web/tpl/.html": page,
            "web/data/c.html": page, "web/data/B.html": page,
        }
        # Byte order: "." before capitals before small letters; ".html" itself is a name too.
        self.assertEqual(started(files), found("web/tpl/.html", "web/tpl/Z.html",
                                               "web/tpl/a.html", "web/tpl/b.html",
                                               "web/data/B.html", "web/data/c.html"))

    def test_missing_tpl_directory_is_skipped(self):
        files = {"web/data/b.html": "b", "web/data/a.html": "a", "web/data/notes.htm": "n",
                 "web/data/index.HTML": "i"}
        self.assertEqual(started(files), found("web/data/a.html", "web/data/b.html"))

    def test_no_template_directories_at_all(self):
        self.assertEqual(started({"other/home.html": "x"}), "")


class AbsentTemplateSet(unittest.TestCase):
    """A set that cannot be built leaves page requests without templates; the rest works."""

    def check_routing_still_works(self):
        redirect = get("/a/../?page=2")
        self.assertEqual((redirect.status, redirect.header("Location")), (301, "/?page=2"))
        missing = get("/nope")
        self.assertEqual((missing.status, missing.body), (404, "404 page not found\n"))

    def test_parse_failure_is_reported_on_page_requests(self):
        files = {"web/tpl/article.html": PLAIN_TEMPLATES["article.html"],
                 "web/tpl/broken.html": '<p>one</p>\n<p>two</p>\n{{end}}\n',
                 "web/tpl/home.html": PLAIN_TEMPLATES["home.html"]}
        with Server(files) as server:
            for target in ["/", "/1/x"]:
                with self.subTest(target=target):
                    reply = get(target)
                    self.assertEqual(reply.status, 500)
                    self.assertEqual(reply.header("Content-Type"), TEXT_TYPE)
                    self.assertRegex(reply.body, r"broken\.html:3\b")
                    self.assertTrue(reply.body.endswith("\n"))
            self.check_routing_still_works()
        self.assertEqual(server.stdout(), found("web/tpl/article.html", "web/tpl/broken.html",
                                                "web/tpl/home.html"))
        self.assertEqual(server.stderr(), "")

    def test_directory_named_like_a_template_cannot_be_read(self):
        files = {"web/tpl/home.html": PLAIN_TEMPLATES["home.html"], "web/tpl/sub.html": None}
        with Server(files) as server:
            self.assertEqual(get("/").status, 500)
            self.check_routing_still_works()
        self.assertEqual(server.stdout(), found("web/tpl/home.html", "web/tpl/sub.html"))

    def test_no_template_files(self):
        with Server({}):
            self.assertEqual(get("/").status, 500)
            self.assertEqual(get("/1/x").status, 500)
            self.check_routing_still_works()

    def test_missing_definition_is_a_render_error(self):
        with Server({"web/tpl/home.html": PLAIN_TEMPLATES["home.html"]}):
            self.assertEqual(get("/").status, 200)
            reply = get("/1/x")
            self.assertEqual(reply.status, 500)
            self.assertEqual(reply.header("Content-Type"), TEXT_TYPE)
            self.assertIn("articleHTML", reply.body)


class PortTaken(unittest.TestCase):
    def test_fatal_line_after_the_template_lines_and_status_1(self):
        files = {"web/tpl/a.html": "a", "web/tpl/b.html": "b"}
        with socket.socket() as taken:
            # Reusable, so that closed connections of earlier tests do not stand in the way.
            taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taken.bind((HOST, PORT))
            taken.listen()
            server = Server(files, merge_output=True)
            try:
                before = datetime.datetime.now().replace(microsecond=0)
                server.start(wait=False)
                self.assertEqual(server.process.wait(timeout=60), 1)
                after = datetime.datetime.now()
                lines = server.stdout().splitlines(keepends=True)
            finally:
                server.close()
        self.assertEqual("".join(lines[:2]), found("web/tpl/a.html", "web/tpl/b.html"))
        self.assertEqual(len(lines), 3, lines)
        match = FATAL_LINE.match(lines[2].rstrip("\n"))
        self.assertIsNotNone(match, lines[2])
        stamp = datetime.datetime.strptime(match.group(1), "%Y/%m/%d %H:%M:%S")
        self.assertTrue(before <= stamp <= after, (before, stamp, after))


if __name__ == "__main__":
    unittest.main()
