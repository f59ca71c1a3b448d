"""The home page: today's articles in the process's local day, newest id first."""

import datetime
import unittest

from support import (PAGE_TYPE, PLAIN_TEMPLATES, TEXT_TYPE, Server, article, at, away_from_midnight,
                     exclusive, get, local_midnight, plain_records, plain_title, replace_articles,
                     restore_demo_articles)

server = None


def setUpModule():
    exclusive()
    global server
    server = Server({f"web/tpl/{n}": t for n, t in PLAIN_TEMPLATES.items()}).start()


def tearDownModule():
    server.close()
    restore_demo_articles()


def hours_label(since):
    hours = since.total_seconds() / 3600
    if hours < 1:
        return f"Prije {int(since.total_seconds() // 60)} minuta."
    return f"Prije {int(hours)} sati."


class HomePage(unittest.TestCase):
    def setUp(self):
        away_from_midnight()

    def test_lists_todays_articles_newest_id_first(self):
        midnight = local_midnight()
        day = datetime.timedelta(days=1)
        tick = datetime.timedelta(microseconds=1)
        replace_articles(
            article(9, "devet", created_at="now() - interval '10 seconds'", source_id=2,
                    original_url="https://starenovine.ba/grad/devet"),
            article(10, "deset", title="Vijesti <i>&</i> vrijeme", source_id=1,
                    created_at="now() - interval '20 seconds'",
                    content="Prvi red.\nDrugi red."),
            article(11, "ponoc", created_at=at(midnight), source_id=0),
            article(12, "sutra", created_at=at(midnight + day)),
            article(13, "jucer", created_at=at(midnight - tick)),
            article(14, "kratko", created_at="now()", content="čćžšđČĆŽŠĐ"),
            article(15, "dugo", created_at="now()", content="čćžšđČĆŽŠĐ!", source_id=-1),
        )
        before = datetime.datetime.now().astimezone()
        reply = get("/")
        after = datetime.datetime.now().astimezone()

        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), PAGE_TYPE)
        self.assertEqual(plain_title(reply.body), "Pocetna")
        records = plain_records(reply.body)
        # Midnight today is in (the lower bound is inclusive), midnight tomorrow and the last
        # instant of yesterday are out; ten characters of content are out, eleven in.
        self.assertEqual([r["ID"] for r in records], ["15", "11", "10", "9"])
        by_id = {r["ID"]: r for r in records}

        self.assertEqual(by_id["15"]["Content"], "čćžšđČĆŽŠĐ!")
        self.assertEqual(by_id["15"]["SourceName"], "starenovine")
        self.assertEqual(by_id["15"]["SourceId"], "-1")
        self.assertEqual(by_id["11"]["SourceName"], "starenovine")
        self.assertIn(by_id["11"]["FormatedCreatedAt"],
                      {hours_label(before - midnight), hours_label(after - midnight)})

        ten = by_id["10"]
        self.assertEqual(ten["Title"], "Vijesti &lt;i&gt;&amp;&lt;/i&gt; vrijeme")
        self.assertEqual(ten["Content"], "Prvi red.\nDrugi red.")  # no <br> on the home page
        self.assertEqual(ten["Slug"], "deset")
        self.assertEqual(ten["OriginalUrl"], "https://www.klix.ba/vijesti/bih/x/1")
        self.assertEqual(ten["SourceId"], "1")
        self.assertEqual(ten["SourceName"], "klix")
        self.assertEqual(ten["FormatedCreatedAt"], "Prije 0 minuta.")
        self.assertEqual(by_id["9"]["OriginalUrl"], "https://starenovine.ba/grad/devet")
        self.assertEqual(by_id["9"]["SourceName"], "starenovine")

    def test_age_labels_of_todays_articles(self):
        cases = [(3570, "Prije 59 minuta."), (3630, "Prije 1 sati."), (18600, "Prije 5 sati."),
                 (-30, "Prije -1 minuta."), (-7200, "Prije -120 minuta.")]
        now = datetime.datetime.now().astimezone()
        midnight = local_midnight(now)
        margin = datetime.timedelta(minutes=1)
        # Only the ages that fall on today are listed at all.
        today = [(age, label) for age, label in cases
                 if midnight + margin < now - datetime.timedelta(seconds=age)
                 < midnight + datetime.timedelta(days=1) - margin]
        replace_articles(*[article(i, f"a{i}", created_at=f"now() - interval '{age} seconds'")
                           for i, (age, _) in enumerate(today, 1)])
        labels = [r["FormatedCreatedAt"] for r in plain_records(get("/").body)]
        self.assertEqual(labels, [label for _, label in reversed(today)])

    def test_empty_day_renders_an_empty_list(self):
        replace_articles(article(1, "staro", created_at="now() - interval '3 days'"))
        reply = get("/")
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), PAGE_TYPE)
        self.assertEqual(plain_title(reply.body), "Pocetna")
        self.assertIn("<p>none</p>", reply.body)
        self.assertEqual(plain_records(reply.body), [])

    def test_null_column_fails_the_home_page_and_the_article_page(self):
        replace_articles(article(1, "ok"), article(2, "bez-izvora", original_url=None))
        home = get("/")
        self.assertEqual(home.status, 500)
        self.assertEqual(home.header("Content-Type"), TEXT_TYPE)
        self.assertEqual(home.header("X-Content-Type-Options"), "nosniff")
        self.assertIn("original_url", home.body)
        self.assertTrue(home.body.endswith("\n") and not home.body.endswith("\n\n"))
        page = get("/2/bez-izvora")
        self.assertEqual(page.status, 404)
        self.assertIn("original_url", page.body)
        self.assertEqual(get("/1/ok").status, 200)


if __name__ == "__main__":
    unittest.main()
