"""Script injection, judged by a real browser. Every column of the articles holds a well-known
injection payload (xss/payloads.txt); headless Chromium loads the home page and every article page,
rendered by the built binary through the default templates and through a set that prints every
field into every kind of place a page has (xss/templates), pokes every element, and fails if any
payload ran or left markup of its own behind. The default article page must keep the harmless
formatting of an article."""

import os
import pathlib
import re
import sys
import unittest
import urllib.parse

from selenium.common.exceptions import UnexpectedAlertPresentException
from selenium.webdriver.common.by import By

from support import (HOST, PORT, REPO_ROOT, Server, article, away_from_midnight, chromium,
                     exclusive, replace_articles, restore_demo_articles)

FIXTURES = pathlib.Path(__file__).resolve().parent / "xss"
SCREENSHOTS = pathlib.Path(os.environ.get("SCREENSHOT_DIR", REPO_ROOT / "build" / "screenshots"))
BASE = f"http://{HOST}:{PORT}"

# Rows whose slug holds a "/" cannot be addressed (the router splits the path there): their
# payload is stored a second time under this id offset with the slug as is, and is seen on the
# home page only, while the first row takes the slug "p-ID" so that its article page is seen.
HOME_ONLY = 1000
FORMATTED_ID, FORMATTED_SLUG = 999, "oblikovanje"
FORMATTED = ("<h2>Podnaslov</h2>\n"
             "<p>Prvi odlomak s <strong>važnim</strong> i <em>naglašenim</em> riječima.</p>\n"
             "<ul><li>jedan</li><li>dva</li></ul>\n"
             "<blockquote>Citat.</blockquote>\n"
             '<p>Više na <a href="https://example.com/izvor">izvoru</a>.</p>')
LINK_REL = "nofollow noopener noreferrer"


def load_payloads():
    payloads = []
    # Split on line feeds only: a payload may hold U+2028 and other line separators.
    for line in (FIXTURES / "payloads.txt").read_text(encoding="utf-8").split("\n"):
        if not line or line.startswith("#"):
            continue
        text = re.sub(r"\{U\+([0-9A-F]{4,6})\}", lambda m: chr(int(m[1], 16)), line)
        payloads.append(text.replace("{ID}", str(len(payloads) + 1)))
    return payloads


PAYLOADS = load_payloads()


def addressable(slug):
    return "/" not in slug


def article_path(id, slug):
    return f"/{id}/{urllib.parse.quote(slug, safe='')}"


def payload_rows():
    for id, payload in enumerate(PAYLOADS, 1):
        hostile = dict(title=payload, content=payload, original_url=payload)
        yield article(id, payload if addressable(payload) else f"p-{id}", **hostile)
        if not addressable(payload):
            yield article(HOME_ONLY + id, payload, **hostile)
    yield article(FORMATTED_ID, FORMATTED_SLUG, title="Oblikovan članak", content=FORMATTED)


ROWS = list(payload_rows())
ARTICLE_PAGES = [article_path(r["id"], r["slug"]) for r in ROWS if r["id"] < HOME_ONLY]

INSPECT = (FIXTURES / "examine.js").read_text(encoding="utf-8")
driver = None


def setUpModule():
    exclusive()
    global driver
    too_short = [p for p in PAYLOADS if len(p) <= 10]
    if too_short:
        raise ValueError(f"the home page leaves out content this short: {too_short}")
    away_from_midnight()
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    # Cleanups run even when the set-up fails half-way.
    unittest.addModuleCleanup(restore_demo_articles)
    replace_articles(*ROWS)
    print(f"\n{len(PAYLOADS)} payloads; {len(ROWS) - len(ARTICLE_PAGES)} slugs hold '/' and are "
          "seen on the home page only", file=sys.stderr)
    # Nothing outside this machine is reachable: names fail at once instead of timing out.
    driver = chromium("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1")
    driver.set_window_size(1280, 1000)
    driver.set_page_load_timeout(60)
    driver.set_script_timeout(60)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                           {"source": (FIXTURES / "marker.js").read_text(encoding="utf-8")})


def payload_of(id):
    return repr(PAYLOADS[int(id) - 1]) if id.isdigit() and 1 <= int(id) <= len(PAYLOADS) else "?"


def visit(path):
    """Loads the page, pokes it, and returns it inspected together with what looked injected."""
    try:
        driver.get(BASE + path)
        result = driver.execute_async_script(INSPECT)
    except UnexpectedAlertPresentException as e:
        return {"rows": 0}, [f"a dialog opened: {e.alert_text!r}"]
    if "failure" in result:
        return result, [f"the inspection failed: {result['failure']}"]
    problems = list(result["problems"])
    if result["status"] != 200:
        problems.append(f"status {result['status']}")
    if result["url"] != BASE + path:
        problems.append(f"navigated to {result['url']}")
    if result["hits"] is None:
        problems.append("the marker functions were missing")
    for hit in result["hits"] or []:
        problems.append(f"payload {hit['id']} ran ({hit['kind']}) at {hit['where']} "
                        f"in {hit['url']}: {payload_of(hit['id'])}")
    problems += [f"script error: {e}" for e in result["scriptErrors"]]
    return result, problems


def serve(templates):
    """The binary in a temporary working directory with the template files of `templates`."""
    return Server({f"web/tpl/{f.name}": f.read_text(encoding="utf-8")
                   for f in sorted(templates.glob("*.html"))})


class Control(unittest.TestCase):
    """Injections written into a template on purpose: the inspection reports every one."""

    def test_every_kind_of_injection_is_reported(self):
        with serve(FIXTURES / "control"):
            result, problems = visit("/")
        self.assertEqual({hit["id"] for hit in result["hits"]},
                         {"1", "2", "3", "4", "5", "6", "8", "9", "11", "12"}, problems)
        for finding in ["element #xss-7", "<script> injected", "handler onerror=",
                        'href="javascript:__xss(10)" leads to javascript:', "leads to data:"]:
            with self.subTest(finding=finding):
                self.assertTrue(any(finding in p for p in problems), problems)


class InjectionCase(unittest.TestCase):
    """Serves the rows through one template set and visits every page."""

    TEMPLATES = None  # directory of the template set

    @classmethod
    def setUpClass(cls):
        cls.server = serve(cls.TEMPLATES).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def assert_no_payload_runs(self, shot):
        found = {}
        home, problems = visit("/")
        if home["rows"] != len(ROWS):
            problems.append(f"{home['rows']} articles listed instead of {len(ROWS)}")
        found["/"] = problems
        driver.save_screenshot(str(SCREENSHOTS / f"{shot}-home.png"))
        for path in ARTICLE_PAGES:
            found[path] = visit(path)[1]
        driver.get(BASE + ARTICLE_PAGES[0])
        driver.save_screenshot(str(SCREENSHOTS / f"{shot}-article.png"))
        report = "\n".join(f"{page}: {p}" for page, seen in found.items() for p in seen)
        self.assertFalse(report, "\n" + report)


class DefaultTemplates(InjectionCase):
    TEMPLATES = REPO_ROOT / "web" / "tpl"

    def test_no_payload_runs(self):
        self.assert_no_payload_runs("xss-default")

    def test_article_keeps_its_harmless_formatting(self):
        _, problems = visit(article_path(FORMATTED_ID, FORMATTED_SLUG))
        self.assertEqual(problems, [])
        text = driver.find_element(By.CLASS_NAME, "text")
        for selector, texts in [("h2", ["Podnaslov"]), ("p > strong", ["važnim"]),
                                ("p > em", ["naglašenim"]), ("ul > li", ["jedan", "dva"]),
                                ("blockquote", ["Citat."]), ("p > a", ["izvoru"])]:
            with self.subTest(selector=selector):
                found = text.find_elements(By.CSS_SELECTOR, selector)
                self.assertEqual([e.text for e in found], texts)
        self.assertTrue(text.find_elements(By.TAG_NAME, "br"), "line feeds became no breaks")
        link = text.find_element(By.TAG_NAME, "a")
        self.assertEqual(link.get_attribute("href"), "https://example.com/izvor")
        self.assertEqual(link.get_attribute("rel"), LINK_REL)
        driver.save_screenshot(str(SCREENSHOTS / "xss-default-formatted.png"))


class EveryPlace(InjectionCase):
    TEMPLATES = FIXTURES / "templates"

    def test_no_payload_runs(self):
        self.assert_no_payload_runs("xss-places")


class SvgAnimationValues(InjectionCase):
    """The attributes through which an SVG animation sets a link's target (values and to on
    <animate>, to on <set>; from and by likewise): a javascript: URL printed there would reach
    the link and run, on this site's origin, when a reader clicks it."""

    TEMPLATES = FIXTURES / "svg_animation"

    def test_animated_link_targets_are_filtered(self):
        _, problems = visit("/")
        # A real click, which plain events never make: the link follows its animated target.
        id = next(i for i, p in enumerate(PAYLOADS, 1) if p == f"javascript:__xss({i})")
        driver.find_element(By.CSS_SELECTOR, f'[data-row="{id}"] [data-ctx="set-to"] text').click()
        problems += [f"payload {hit['id']} ran when clicked at {hit['where']}"
                     for hit in driver.execute_script("return window.__xssResults.hits")]
        self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()
