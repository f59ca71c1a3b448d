"""Path cleaning, redirects, unknown paths and request methods, as a client sees them."""

import http.client
import unittest

from support import (HOST, PAGE_TYPE, PLAIN_TEMPLATES, PORT, TEXT_TYPE, Server, article,
                     away_from_midnight, exclusive, get, plain_records, plain_title,
                     replace_articles, request, restore_demo_articles)

server = None


def setUpModule():
    exclusive()
    global server
    away_from_midnight()
    replace_articles(article(3, "treci", content="Tekst trećeg članka."))
    server = Server({f"web/tpl/{n}": t for n, t in PLAIN_TEMPLATES.items()}).start()


def tearDownModule():
    server.close()
    restore_demo_articles()


class Redirects(unittest.TestCase):
    def test_non_canonical_paths_get_301_to_the_clean_path(self):
        cases = {
            "//": "/",
            "/./": "/",
            "/a/../": "/",
            "//?page=2": "/?page=2",
            "/a/b/../../": "/",
            "/../../": "/",
            "/5//x": "/5/x",
            "/./5/./x?a=1&b=2": "/5/x?a=1&b=2",
        }
        for target, location in cases.items():
            with self.subTest(target=target):
                reply = get(target)
                self.assertEqual(reply.status, 301)
                self.assertEqual(reply.header("Location"), location)
                self.assertEqual(reply.header("Content-Length"), "0")
                self.assertIsNone(reply.header("Content-Type"))
                self.assertEqual(reply.raw, b"")


class NotFound(unittest.TestCase):
    def test_paths_without_a_route_get_the_plain_404(self):
        for target in ["/index.html", "/5", "/5/", "/abc/x", "/5/x/", "/5/a%2Fb", "/x/5/y",
                       "/-5/x", "/5/x/y"]:
            with self.subTest(target=target):
                reply = get(target)
                self.assertEqual(reply.status, 404)
                self.assertEqual(reply.body, "404 page not found\n")
                self.assertEqual(reply.header("Content-Type"), TEXT_TYPE)
                self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")


class MalformedRequests(unittest.TestCase):
    def test_bad_percent_encoding_is_400(self):
        self.assertEqual(get("/%zz").status, 400)
        self.assertEqual(get("/5/a%2").status, 400)

    def test_head_over_one_mebibyte_is_431(self):
        reply = request("GET", "/", headers={"X-Big": "a" * (1 << 20)})
        self.assertEqual(reply.status, 431)


class Methods(unittest.TestCase):
    def test_home_page_ignores_the_query_and_the_method(self):
        for method, target, body in [("GET", "/", None), ("GET", "/?page=2", None),
                                     ("POST", "/", "a=1"), ("PUT", "/", None),
                                     ("DELETE", "/?x", None)]:
            with self.subTest(method=method, target=target):
                reply = request(method, target, body=body)
                self.assertEqual(reply.status, 200)
                self.assertEqual(reply.header("Content-Type"), PAGE_TYPE)
                self.assertEqual(plain_title(reply.body), "Pocetna")
                self.assertEqual([r["ID"] for r in plain_records(reply.body)], ["3"])

    def test_head_has_the_headers_of_get_and_no_body(self):
        conn = http.client.HTTPConnection(HOST, PORT, timeout=30)
        try:
            head = request("HEAD", "/", connection=conn)
            self.assertEqual(head.status, 200)
            self.assertEqual(head.header("Content-Type"), PAGE_TYPE)
            self.assertEqual(head.raw, b"")
            # A body sent after the head would be read as the start of the next reply.
            after = request("GET", "/3/treci", connection=conn)
            self.assertEqual(after.status, 200)
            self.assertEqual(plain_records(after.body)[0]["Slug"], "treci")
        finally:
            conn.close()

    def test_article_route_accepts_every_method(self):
        for method in ["POST", "PUT"]:
            with self.subTest(method=method):
                reply = request(method, "/3/treci", body="")
                self.assertEqual(reply.status, 200)
                self.assertEqual(plain_records(reply.body)[0]["ID"], "3")


if __name__ == "__main__":
    unittest.main()
