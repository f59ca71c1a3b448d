"""What the default pages tell search engines, link previews and feed readers: the head's meta
tags, the canonical link, the machine-readable dates and the article's structured data, read from
the DOM of headless Chromium; and Lighthouse's audit of both pages, every category at 100."""

import datetime
import json
import unittest
import urllib.parse

from selenium.webdriver.common.by import By

from support import (HOST, PORT, REPO_ROOT, Server, article, at, away_from_midnight, chromium,
                     default_templates, exclusive, get, lighthouse_misses, replace_articles,
                     restore_demo_articles)

BASE = f"http://{HOST}:{PORT}"
HOME_DESCRIPTION = "Današnje vijesti s portala klix i starenovine na jednom mjestu, najnovije prve."
TITLE = "Naslov vijesti"
HOSTILE_TITLE = ('"><script>window.pwned=1</script></title><!-- \' & + \u2028 '
                 '</script><script>window.pwned=2</script> {"a": 1}')
LONG_TEXT = ("Vijeće ministara je na jučerašnjoj sjednici usvojilo prijedlog budžeta "
             "institucija za narednu godinu, a rasprava u parlamentu očekuje se prije kraja "
             "mjeseca. Najveći dio sredstava namijenjen je plaćama zaposlenih i ulaganjima u "
             "granične prijelaze, a povećana su i izdvajanja za digitalizaciju uprave.")

# Article content and the description the article page gives it: the text without markup, its
# white space closed up, cut after a word with an ellipsis when it is long; the title when the
# content has no word short enough.
DESCRIPTIONS = [
    ("Kratak tekst o vremenu u Sarajevu.", "Kratak tekst o vremenu u Sarajevu."),
    ("Prvi <b>red</b> &amp; <i>drugi</i>.\nNovi   red<p>Paragraf</p>kraj &lt;3",
     "Prvi red & drugi. Novi red Paragraf kraj <3"),
    ("Red jedan.\r\nRed dva.\n\n\tRed tri.\n", "Red jedan. Red dva. Red tri."),
    ("Rekao je: \"Dobro je\" i 'ok' + više; 5 > 3", "Rekao je: \"Dobro je\" i 'ok' + više; 5 > 3"),
    ('<script>window.pwned = 1</script>Tekst <a href="https://127.0.0.1:9/a">s vezom</a>,'
     "<br>red<li>stavka</li>", "Tekst s vezom, red stavka"),
    ('<img src="https://127.0.0.1:9/a.png" alt="slika">', TITLE),
    ("x" * 300 + " kraj", TITLE),
]

driver = None
CREATED = None  # when the test articles were stored: minutes ago, today


def setUpModule():
    exclusive()
    global driver, CREATED
    away_from_midnight(margin=900)
    # Whole seconds: the pages write the time to the second.
    CREATED = (datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
               - datetime.timedelta(minutes=7))
    driver = chromium()


def tearDownModule():
    restore_demo_articles()


class Pages(unittest.TestCase):
    """The pages of one server, the default templates unless `server` says otherwise, with the
    rows of `rows`, or the demo articles of `make run` when that is None."""

    @classmethod
    def rows(cls):
        return None

    @classmethod
    def server(cls):
        return Server(cwd=REPO_ROOT)

    @classmethod
    def setUpClass(cls):
        rows = cls.rows()
        if rows is None:
            restore_demo_articles()
        else:
            replace_articles(*rows)
        cls.web = cls.server().start()

    @classmethod
    def tearDownClass(cls):
        cls.web.close()


def meta(selector):
    return driver.find_element(By.CSS_SELECTOR, f"head meta[{selector}]").get_attribute("content")


def canonical():
    links = driver.find_elements(By.CSS_SELECTOR, 'link[rel="canonical"]')
    return [link.get_attribute("href") for link in links]


def structured_data():
    scripts = driver.find_elements(By.CSS_SELECTOR, 'script[type="application/ld+json"]')
    return [json.loads(s.get_attribute("textContent")) for s in scripts]


def instant(text):
    """An ISO 8601 date and time with its offset, as an aware datetime."""
    value = datetime.datetime.fromisoformat(text)
    if value.tzinfo is None:
        raise ValueError(f"{text!r} has no offset")
    return value


class HomeHead(Pages):
    @classmethod
    def rows(cls):
        return [article(3, "prva", created_at=at(CREATED)),
                article(4, "druga", created_at=at(CREATED + datetime.timedelta(minutes=1)))]

    def test_describes_the_site_and_names_its_address(self):
        driver.get(BASE + "/?utm_source=x")
        self.assertEqual(meta('name="description"'), HOME_DESCRIPTION)
        self.assertEqual(canonical(), [BASE + "/"])
        self.assertEqual(meta('property="og:type"'), "website")
        self.assertEqual(meta('property="og:url"'), BASE + "/")
        self.assertEqual(meta('property="og:description"'), HOME_DESCRIPTION)
        self.assertEqual(meta('property="og:site_name"'), "Vijesti dana")
        self.assertEqual(structured_data(), [])

    def test_every_listed_age_carries_its_instant(self):
        driver.get(BASE + "/")
        times = driver.find_elements(By.CSS_SELECTOR, "main li time.age")
        self.assertEqual([instant(t.get_attribute("datetime")) for t in times],
                         [CREATED + datetime.timedelta(minutes=1), CREATED])
        self.assertTrue(all(t.text.startswith("Prije ") for t in times))


class ArticleHead(Pages):
    SLUG = 'čevapi "i" <burek>'

    @classmethod
    def rows(cls):
        rows = [article(1, "vijest", title=TITLE, content=LONG_TEXT, created_at=at(CREATED),
                        source_id=2, original_url="https://starenovine.ba/bih/vijest?a=1&b=2"),
                article(2, cls.SLUG, title=HOSTILE_TITLE, content="Tekst.", created_at=at(CREATED),
                        original_url='javascript:window.pwned=3//"</script>')]
        rows += [article(100 + i, f"opis-{i}", title=TITLE, content=content)
                 for i, (content, _) in enumerate(DESCRIPTIONS)]
        return rows

    def visit(self, id, slug):
        driver.get(f"{BASE}/{id}/{urllib.parse.quote(slug, safe='')}")
        self.assertEqual(driver.find_element(By.TAG_NAME, "h1").get_attribute("textContent"),
                         TITLE if id != 2 else HOSTILE_TITLE)

    def test_description_is_the_start_of_the_text(self):
        for i, (content, description) in enumerate(DESCRIPTIONS):
            with self.subTest(content=content):
                self.visit(100 + i, f"opis-{i}")
                self.assertEqual(meta('name="description"'), description)
                self.assertEqual(meta('property="og:description"'), description)
                self.assertEqual(meta('name="twitter:description"'), description)
                self.assertEqual(structured_data()[0]["description"], description)

    def test_long_description_is_cut_after_a_word(self):
        plain = " ".join(LONG_TEXT.split())
        self.visit(1, "vijest")
        description = meta('name="description"')
        self.assertLessEqual(len(description), 160)
        self.assertTrue(description.endswith("…"), description)
        kept = description[:-1]
        self.assertTrue(plain.startswith(kept), description)
        self.assertEqual(plain[len(kept)], " ", "cut inside a word")
        # Not cut shorter than it must: one more word would pass 160 bytes.
        self.assertGreater(len((plain[:plain.index(" ", len(kept) + 1)] + "…").encode()), 160)

    def test_tags_name_the_article(self):
        self.visit(1, "vijest")
        url = BASE + "/1/vijest"
        self.assertEqual(canonical(), [url])
        for selector, value in [('property="og:type"', "article"),
                                ('property="og:title"', TITLE),
                                ('property="og:url"', url),
                                ('property="og:site_name"', "Vijesti dana"),
                                ('name="twitter:card"', "summary"),
                                ('name="twitter:title"', TITLE)]:
            self.assertEqual(meta(selector), value, selector)
        published = meta('property="article:published_time"')
        self.assertEqual(instant(published), CREATED)
        shown = driver.find_element(By.CSS_SELECTOR, "article .meta time.age")
        self.assertEqual(shown.get_attribute("datetime"), published)
        self.assertRegex(shown.text, r"^Prije \d+ minuta\.$")

    def test_structured_data_is_a_news_article(self):
        self.visit(1, "vijest")
        [data] = structured_data()
        published = meta('property="article:published_time"')
        self.assertEqual(data, {
            "@context": "https://schema.org",
            "@type": "NewsArticle",
            "headline": TITLE,
            "description": meta('name="description"'),
            "datePublished": published,
            "dateModified": published,
            "author": {"@type": "Organization", "name": "starenovine"},
            "publisher": {"@type": "Organization", "name": "Vijesti dana"},
            "mainEntityOfPage": BASE + "/1/vijest",
            "isBasedOn": "https://starenovine.ba/bih/vijest?a=1&b=2",
        })

    def test_hostile_title_slug_and_link_stay_values(self):
        self.visit(2, self.SLUG)
        for selector in ['property="og:title"', 'name="twitter:title"']:
            self.assertEqual(meta(selector), HOSTILE_TITLE, selector)
        [href] = canonical()
        self.assertEqual(urllib.parse.unquote(urllib.parse.urlsplit(href).path),
                         f"/2/{self.SLUG}")
        [data] = structured_data()
        self.assertEqual(data["headline"], HOSTILE_TITLE)
        self.assertEqual(data["mainEntityOfPage"], f"{BASE}/2/{self.SLUG}")
        self.assertEqual(data["isBasedOn"], 'javascript:window.pwned=3//"</script>')
        # The structured data is the page's only script, and nothing ran.
        self.assertEqual(len(driver.find_elements(By.TAG_NAME, "script")), 1)
        self.assertIsNone(driver.execute_script("return window.pwned"))


class DeploymentOrigin(Pages):
    """A deployment behind a proxy names its public address in a definition of its own."""

    ORIGIN = "https://vijesti.example"

    @classmethod
    def rows(cls):
        return [article(1, "vijest", title=TITLE)]

    @classmethod
    def server(cls):
        origin = '{{define "siteOrigin"}}' + cls.ORIGIN + "{{end}}\n"
        return Server({**default_templates(), "web/data/site.html": origin})

    def test_links_name_the_public_address(self):
        home = get("/").body
        self.assertIn(f'<link rel="canonical" href="{self.ORIGIN}/">', home)
        page = get("/1/vijest").body
        self.assertIn(f'<link rel="canonical" href="{self.ORIGIN}/1/vijest">', page)
        self.assertIn(f'<meta property="og:url" content="{self.ORIGIN}/1/vijest">', page)
        self.assertIn('"mainEntityOfPage": "https://vijesti.example\\/1\\/vijest"', page)


class Lighthouse(Pages):
    """The default pages with the demo articles."""

    def test_both_pages_score_100_in_every_category(self):
        home = get("/")
        first = home.body.split('<h2><a href="', 1)[1].split('"', 1)[0]
        for path in ["/", first]:
            with self.subTest(path=path):
                found = lighthouse_misses(BASE + path)
                if found:
                    self.fail("\n".join(["Lighthouse:", *sum(found.values(), [])]))


if __name__ == "__main__":
    unittest.main()
