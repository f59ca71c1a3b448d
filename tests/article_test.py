"""The article page: lookup by id and slug, line breaks, and the 404 replies of the lookup."""

import unittest

from support import (PAGE_TYPE, PLAIN_TEMPLATES, TEXT_TYPE, Server, article, exclusive, full_date,
                     get, plain_records, plain_title, replace_articles, restore_demo_articles)

OLD = "now() - interval '40 days 3 hours'"
# 6,000 tags of markup as the sanitizer writes it, so it comes out unchanged.
LONG = "".join(f'<p>Pasus {i} s <a href="https://www.klix.ba/{i}" rel="nofollow noopener '
               f'noreferrer">vezom</a> i <strong>naglaskom</strong>.</p>' for i in range(1000))
server = None


def setUpModule():
    exclusive()
    global server
    replace_articles(
        article(5, "a b", title="Grad dobija novi most", source_id=1,
                created_at="now() - interval '3 hours 10 minutes'",
                content="Prvi pasus.\nDrugi pasus.\r\nTreći pasus.\n\nKraj."),
        article(7, "x", title="Kratka vijest", source_id=2, created_at=OLD, content="kratko",
                original_url="https://starenovine.ba/grad/x"),
        article(-1, "minus", title="Red s id -1", created_at="now()"),
        article(9, "dugi", title="Dugi članak", content=LONG),
    )
    server = Server({f"web/tpl/{n}": t for n, t in PLAIN_TEMPLATES.items()}).start()


def tearDownModule():
    server.close()
    restore_demo_articles()


class ArticlePage(unittest.TestCase):
    def page(self, target):
        reply = get(target)
        self.assertEqual(reply.status, 200, reply.body)
        self.assertEqual(reply.header("Content-Type"), PAGE_TYPE)
        records = plain_records(reply.body)
        self.assertEqual(len(records), 1)
        return plain_title(reply.body), records[0]

    def test_shows_every_field_with_line_feeds_as_breaks(self):
        title, record = self.page("/5/a%20b")
        self.assertEqual(title, "Grad dobija novi most")
        self.assertEqual(record, {
            "ID": "5",
            "Title": "Grad dobija novi most",
            # Every line feed becomes "<br>" and a line feed; a carriage return stays in front.
            "Content": "Prvi pasus.<br>\nDrugi pasus.\r<br>\nTreći pasus.<br>\n<br>\nKraj.",
            "Slug": "a b",
            "OriginalUrl": "https://www.klix.ba/vijesti/bih/x/1",
            "SourceId": "1",
            "FormatedCreatedAt": "Prije 3 sati.",
            "SourceName": "klix",
        })

    def test_long_article_keeps_its_markup(self):
        reply = get("/9/dugi")
        self.assertEqual(reply.status, 200, reply.body)
        self.assertIn(f"|{LONG}|", reply.body)

    def test_old_article_with_short_content_is_shown(self):
        for target in ["/7/x", "/007/x", "/0000000000000000000000000000007/x"]:
            with self.subTest(target=target):
                title, record = self.page(target)
                self.assertEqual(title, "Kratka vijest")
                self.assertEqual(record["ID"], "7")
                self.assertEqual(record["Slug"], "x")
                self.assertEqual(record["Content"], "kratko")
                self.assertEqual(record["SourceName"], "starenovine")
                self.assertEqual(record["FormatedCreatedAt"],
                                 full_date("(select created_at from articles where id = 7)"))

    def test_id_beyond_64_bits_is_looked_up_as_minus_one(self):
        for target in ["/9223372036854775808/minus", "/99999999999999999999999/minus"]:
            with self.subTest(target=target):
                _, record = self.page(target)
                self.assertEqual(record["ID"], "-1")

    def test_failed_lookups_get_404_with_the_store_text(self):
        for target in ["/5/wrong-slug", "/5/a+b", "/7/X", "/8/x", "/9223372036854775807/x",
                       "/9223372036854775808/x", "/18446744073709551615/x"]:
            with self.subTest(target=target):
                reply = get(target)
                self.assertEqual(reply.status, 404)
                self.assertEqual(reply.body, "sql: no rows in result set\n")
                self.assertEqual(reply.header("Content-Type"), TEXT_TYPE)
                self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")


if __name__ == "__main__":
    unittest.main()
