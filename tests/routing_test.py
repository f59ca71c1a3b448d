"""The binary's own routes, as a client sees them: which paths reach the home page and the article
page, whatever the method and query, and which reach no route. How any router cleans, redirects
and refuses paths, and how the server passes methods and answers HEAD, lib/http's router and
server tests check."""

import unittest

from support import (PAGE_TYPE, PLAIN_TEMPLATES, Server, article, away_from_midnight, exclusive,
                     get, plain_records, plain_title, replace_articles, request,
                     restore_demo_articles)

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


class Routes(unittest.TestCase):
    def test_pages_ignore_the_query_and_the_method(self):
        # Each case: method, target, body, and the page's title.
        for method, target, body, title in [("GET", "/?page=2", None, "Pocetna"),
                                            ("POST", "/", "a=1", "Pocetna"),
                                            ("PUT", "/3/treci", "", "Naslov 3")]:
            with self.subTest(method=method, target=target):
                reply = request(method, target, body=body)
                self.assertEqual(reply.status, 200)
                self.assertEqual(reply.header("Content-Type"), PAGE_TYPE)
                self.assertEqual(plain_title(reply.body), title)
                self.assertEqual([r["ID"] for r in plain_records(reply.body)], ["3"])

    def test_paths_outside_the_two_routes_get_the_plain_404(self):
        # One for each part of the routes "/" and "/{digits}/{slug}"; the body tells the router's
        # 404 from the article page's.
        for target in ["/index.html", "/abc/x", "/5", "/5/x/y"]:
            with self.subTest(target=target):
                reply = get(target)
                self.assertEqual(reply.status, 404)
                self.assertEqual(reply.body, "404 page not found\n")


if __name__ == "__main__":
    unittest.main()
