"""A deployment's own templates in web/data, written with the language's functions, time methods
and escaping rules, render both pages from the real database."""

import datetime
import unittest

from support import (Server, article, away_from_midnight, exclusive, get, psql, replace_articles,
                     restore_demo_articles)

# Both pages in one file, as a deployment might keep them; the default templates of web/tpl are
# not there, so every page comes from these definitions.
PAGES = """{{define "homeHTML"}}<!DOCTYPE html><title>{{.title | html}}</title>
{{range $i, $a := .articles -}}
<p>{{printf "%d. %s" $i $a.Title}}|{{slice $a.Title 0 3}}|{{urlquery $a.Slug}}|{{js $a.Title}}|\
<a href="/{{$a.ID}}/{{$a.Slug | urlquery}}">{{len $a.Title}}</a>|[{{$a.CreatedAt.Location}}]</p>
{{end}}{{$d := (index .articles 1).CreatedAt.Sub (index .articles 0).CreatedAt -}}
<p>{{$d}}|{{$d.Seconds}}|{{lt $d 0}}|{{printf "%d" $d}}|\
{{((index .articles 0).CreatedAt.Truncate 60000000000).Second}}</p>{{end}}
{{define "articleHTML"}}<!DOCTYPE html><title>{{.title}}</title>
<p>{{.article.CreatedAt}}|{{.article.CreatedAt.UTC.Format "02.01.2006 15:04:05.000 MST"}}|\
{{.article.CreatedAt.Year}}|{{.article.CreatedAt.Month}}|{{printf "%02d" .article.CreatedAt.Month}}|\
{{.article.CreatedAt.Weekday}}|{{if eq .article.CreatedAt.Weekday 4}}thursday{{end}}|\
{{println .article.Title}}</p>
<p>{{.article.CreatedAt.Truncate 3600000000000}}|\
{{.article.CreatedAt.Sub (.article.CreatedAt.Truncate 86400000000000)}}|[{{.article.CreatedAt.Location}}]|{{.article.CreatedAt.UTC.Location}}|{{.article.CreatedAt.IsDST}}|\
{{.article.CreatedAt.Format "MST"}}</p>
<script>var created = {{.article.CreatedAt}};</script>
{{end}}
""".replace("\\\n", "")

CREATED = datetime.datetime(2024, 2, 29, 11, 0, 0, 500000, tzinfo=datetime.timezone.utc)
server = None


def setUpModule():
    exclusive()
    global server
    away_from_midnight()
    replace_articles(
        article(3, "most na neretvi", title='Mostar & "Neretva"', created_at="now()"),
        article(4, "x", title="Kratko", created_at="now() - interval '1 minute'"),
        article(8, "star", title="Prestupni dan", created_at=f"'{CREATED.isoformat()}'"),
    )
    server = Server({"web/data/pages.html": PAGES}).start()


def tearDownModule():
    server.close()
    restore_demo_articles()


def session_offset(instant):
    """The UTC offset the database shows the instant in, as the server's sessions see it."""
    seconds = psql(f"select extract(timezone from '{instant.isoformat()}'::timestamptz);")
    return datetime.timedelta(seconds=int(float(seconds.strip())))


class DeploymentTemplates(unittest.TestCase):
    def test_home_page_with_functions_and_predefined_escapers(self):
        reply = get("/")
        self.assertEqual(reply.status, 200, reply.body)
        self.assertIn("<title>Pocetna</title>", reply.body)
        # Newest id first; urlquery's "+" is then escaped as the text or attribute needs.
        self.assertIn('<p>0. Kratko|Kra|x|Kratko|<a href="/4/x">6</a>|[]</p>', reply.body)
        self.assertIn(
            "<p>1. Mostar &amp; &#34;Neretva&#34;|Mos|most&#43;na&#43;neretvi|"
            "Mostar \\u0026 \\&#34;Neretva\\&#34;|"
            '<a href="/3/most&#43;na&#43;neretvi">18</a>|[]</p>', reply.body)
        # Both rows were stored by one statement, a minute apart; a time from a column with zone
        # is in a zone without a name.
        self.assertIn("<p>1m0s|60|false|60000000000|0</p>", reply.body)

    def test_article_page_with_time_methods(self):
        offset = session_offset(CREATED)
        wall = (CREATED + offset).replace(tzinfo=None)
        minutes = int(offset.total_seconds()) // 60
        sign = "-" if minutes < 0 else "+"
        numeric = f"{sign}{abs(minutes) // 60:02d}{abs(minutes) % 60:02d}"
        # A zone without a name prints its offset, also at offset 0. In HTML text "+" is written
        # &#43;; a JSON string keeps it.
        zone = f"{numeric} {numeric}".replace("+", "&#43;")
        rfc3339 = "Z" if minutes == 0 else f"{numeric[:3]}:{numeric[3:]}"

        reply = get("/8/star")
        self.assertEqual(reply.status, 200, reply.body)
        self.assertIn(
            f"<p>{wall:%Y-%m-%d %H:%M:%S}.5 {zone}|29.02.2024 11:00:00.500 UTC|"
            f"{wall.year}|{wall:%B}|{wall.month:02d}|{wall:%A}|"
            f"{'thursday' if wall.isoweekday() == 4 else ''}|Prestupni dan\n</p>", reply.body)
        # Truncate works on the absolute time: an hour of UTC, a day from midnight UTC.
        hour = (CREATED.replace(minute=0, second=0, microsecond=0) + offset).replace(tzinfo=None)
        self.assertIn(f"<p>{hour:%Y-%m-%d %H:%M:%S} {zone}|11h0m0.5s|[]|UTC|false|"
                      f"{numeric.replace('+', '&#43;')}</p>", reply.body)
        self.assertIn(f'<script>var created = "{wall:%Y-%m-%dT%H:%M:%S}.5{rfc3339}";</script>',
                      reply.body)


if __name__ == "__main__":
    unittest.main()
