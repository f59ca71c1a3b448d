"""The default layout's Content-Security-Policy, judged by headless Chromium: the default pages
and the markup the sanitizer lets through render with no violation, and on a page that a
deployment's template fills with unsanitized markup of its own, nothing runs, loads or leaves."""

import unittest

from selenium.webdriver.common.by import By

from support import (HOST, PORT, REPO_ROOT, Server, article, away_from_midnight, chromium,
                     default_templates, exclusive, replace_articles, restore_demo_articles)

BASE = f"http://{HOST}:{PORT}"
# Addresses on loopback where nothing listens: a request that gets past the policy fails there.
NOWHERE_HTTPS = "https://127.0.0.1:9"
NOWHERE_HTTP = "http://127.0.0.1:9"

# Everything the sanitizer keeps, images and links included.
ALLOWED = ("<h2>Podnaslov</h2><p>Odlomak s <strong>važnim</strong>, <em>naglašenim</em>, <b>b</b>, "
           "<i>i</i>, <u>u</u>, <s>s</s>, <sub>sub</sub>, <sup>sup</sup>, <small>malim</small>, "
           f'<mark>označenim</mark> i <a href="{NOWHERE_HTTPS}/izvor">vezom</a>.</p>'
           "<ul><li>jedan</li></ul><ol><li>dva</li></ol><blockquote>Citat <q>kratki</q> "
           "<cite>djelo</cite></blockquote><pre><code>kod</code></pre>"
           "<table><caption>Tabela</caption><thead><tr><th>a</th></tr></thead>"
           "<tbody><tr><td>1</td></tr></tbody><tfoot><tr><td>2</td></tr></tfoot></table>"
           f'<figure><img src="{NOWHERE_HTTPS}/slika.png" alt="slika" width="20" height="10">'
           "<figcaption>Slika</figcaption></figure><hr><h3>h3</h3><h4>h4</h4><h5>h5</h5>"
           "<h6>h6</h6>")
ALLOWED_ELEMENTS = ["h2", "p", "strong", "em", "b", "i", "u", "s", "sub", "sup", "small", "mark",
                    "a", "ul", "ol", "li", "blockquote", "q", "cite", "pre", "code", "table",
                    "caption", "thead", "tbody", "tfoot", "tr", "th", "td", "figure", "img",
                    "figcaption", "hr", "h3", "h4", "h5", "h6"]

# A deployment's article page that brings unsanitized markup into the default frame: each piece
# does harm only if the policy lets it, and each is named by the directive that must stop it.
INJECTED = {
    "script-src-elem": ["<script>window.pwned = 'script'</script>",
                        '<script src="/x.js"></script>',
                        '<a id="js-link" href="javascript:window.pwned=\'link\'">a</a>'],
    "script-src-attr": ['<img src="data:," alt="" onerror="window.pwned = \'handler\'">'],
    "img-src": [f'<img id="http-image" src="{NOWHERE_HTTP}/x.png" alt="">'],
    "style-src-elem": ['<link rel="stylesheet" href="/x.css">'],
    "frame-src": ['<iframe id="frame" src="/"></iframe>'],
    "object-src": ['<object data="/x.swf"></object>'],
    "form-action": ['<form action="/" method="post"><button id="send">Pošalji</button></form>'],
    "base-uri": [f'<base href="{NOWHERE_HTTP}/"><a id="relative" href="relative">r</a>'],
}
INJECTED_PAGE = ('{{define "articleHTML"}}{{template "header" .}}<h1>{{.article.Title}}</h1>\n'
                 + "\n".join(p for pieces in INJECTED.values() for p in pieces)
                 + '\n{{template "footer" .}}{{end}}\n')

# Set before any of the page's own markup is read; the policy does not apply to the browser's
# own tools, so this runs whatever the page allows.
RECORD_VIOLATIONS = """
window.violations = [];
document.addEventListener("securitypolicyviolation",
    e => window.violations.push([e.effectiveDirective, e.blockedURI]));
"""

driver = None


def setUpModule():
    exclusive()
    global driver
    away_from_midnight()
    replace_articles(article(1, "dozvoljeno", title="Dozvoljeni elementi", content=ALLOWED),
                     article(2, "ubaceno", title="Ubačeni elementi"))
    driver = chromium()
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD_VIOLATIONS})


def tearDownModule():
    restore_demo_articles()


def violations():
    return [tuple(v) for v in driver.execute_script("return window.violations")]


class DefaultPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(cwd=REPO_ROOT).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def assert_styled(self):
        # The inline style sheet applies: the header's accent border.
        header = driver.find_element(By.CLASS_NAME, "site-header")
        self.assertEqual(header.value_of_css_property("border-bottom-width"), "4px")

    def test_home_page_renders_without_violations(self):
        driver.get(BASE + "/")
        self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, "main li")), 2)
        self.assert_styled()
        self.assertEqual(violations(), [])

    def test_allowed_markup_renders_without_violations(self):
        driver.get(BASE + "/1/dozvoljeno")
        text = driver.find_element(By.CLASS_NAME, "text")
        for name in ALLOWED_ELEMENTS:
            self.assertTrue(text.find_elements(By.TAG_NAME, name), name)
        self.assertEqual(text.find_element(By.TAG_NAME, "img").get_attribute("src"),
                         NOWHERE_HTTPS + "/slika.png")
        self.assert_styled()
        # The https image was asked for (and failed on the closed port), not refused.
        self.assertEqual(violations(), [])


class InjectedMarkup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server({**default_templates(), "web/data/injected.html": INJECTED_PAGE}).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def test_policy_stops_what_the_sanitizer_would_have(self):
        driver.get(BASE + "/2/ubaceno")
        self.assertEqual(driver.find_element(By.TAG_NAME, "h1").text, "Ubačeni elementi")
        driver.find_element(By.ID, "js-link").click()
        driver.find_element(By.ID, "send").click()
        self.assertEqual(driver.current_url, BASE + "/2/ubaceno")
        self.assertIsNone(driver.execute_script("return window.pwned"))
        self.assertEqual(driver.execute_script(
            "return document.getElementById('http-image').naturalWidth"), 0)
        self.assertEqual(driver.execute_script("return document.baseURI"), BASE + "/2/ubaceno")
        self.assertEqual(driver.find_element(By.ID, "relative").get_attribute("href"),
                         BASE + "/2/relative")
        self.assertEqual({directive for directive, _ in violations()}, set(INJECTED))


if __name__ == "__main__":
    unittest.main()
