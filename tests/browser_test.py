"""The real pages in a real browser: headless Chromium loads the home page served with the
repository's own templates and the demo articles, follows a link to an article, checks what a
reader gets, and keeps screenshots (desktop and phone) as test output."""

import os
import pathlib
import re
import unittest

from selenium.webdriver.common.by import By

from support import (HOST, PORT, REPO_ROOT, Server, article, at, away_from_midnight, chromium,
                     exclusive, local_midnight, psql, replace_articles, restore_demo_articles)

SCREENSHOTS = pathlib.Path(os.environ.get("SCREENSHOT_DIR", REPO_ROOT / "build" / "screenshots"))
BASE = f"http://{HOST}:{PORT}"
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True}
RUNNABLE_SCRIPT = 'script:not([type="application/ld+json"])'
AGE = re.compile(r"^(Prije -?\d+ minuta\.|Prije \d+ sati\.|\d\d\.\d\d\.\d{4}\. \d\d:\d\d:\d\d)$")

server = driver = None


def setUpModule():
    exclusive()
    global server, driver
    away_from_midnight()
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    server = Server(cwd=REPO_ROOT).start()
    driver = chromium()
    driver.set_window_size(1280, 1000)


def tearDownModule():
    restore_demo_articles()
    if server:
        server.close()


def todays_demo_articles():
    return int(psql(f"select count(*) from articles where created_at >= {at(local_midnight())}"
                    " and length(content) > 10;"))


def shoot(name):
    """Saves the desktop view, then the same page in a phone-sized viewport."""
    driver.save_screenshot(str(SCREENSHOTS / f"{name}-desktop.png"))
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
    try:
        overflow = driver.execute_script(
            "return document.documentElement.scrollWidth - window.innerWidth")
        driver.save_screenshot(str(SCREENSHOTS / f"{name}-phone.png"))
    finally:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    return overflow


class Pages(unittest.TestCase):
    """The default templates with the demo articles of `make run`."""

    @classmethod
    def setUpClass(cls):
        restore_demo_articles()

    def assert_common_page(self):
        html = driver.find_element(By.TAG_NAME, "html")
        self.assertEqual(html.get_attribute("lang"), "bs")
        self.assertEqual(driver.execute_script("return document.characterSet"), "UTF-8")
        viewport = driver.find_element(By.CSS_SELECTOR, 'meta[name="viewport"]')
        self.assertIn("width=device-width", viewport.get_attribute("content"))
        self.assertEqual(len(driver.find_elements(By.TAG_NAME, "h1")), 1)
        # No script but the structured data, which a browser does not run.
        self.assertEqual(driver.find_elements(By.CSS_SELECTOR, RUNNABLE_SCRIPT), [])
        # Everything comes inline: no style sheet, font or image is fetched.
        self.assertEqual(driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)"), [])

    def test_home_page_then_an_article(self):
        driver.get(BASE + "/")
        self.assert_common_page()
        self.assertIn("Pocetna", driver.title)
        self.assertTrue(driver.find_element(By.TAG_NAME, "h1").text)

        items = driver.find_elements(By.CSS_SELECTOR, "main li")
        self.assertEqual(len(items), todays_demo_articles())
        self.assertGreaterEqual(len(items), 15)
        ids, sources = [], set()
        for item in items:
            link = item.find_element(By.CSS_SELECTOR, "h2 a")
            self.assertRegex(link.get_attribute("href"), rf"^{re.escape(BASE)}/\d+/[a-z0-9-]+$")
            self.assertTrue(link.text)
            ids.append(int(link.get_attribute("href").split("/")[3]))
            self.assertRegex(item.find_element(By.CLASS_NAME, "age").text, AGE)
            source = item.find_element(By.CLASS_NAME, "source").text.lower()
            self.assertIn(source, {"klix", "starenovine"})
            sources.add(source)
        self.assertEqual(ids, sorted(ids, reverse=True))
        self.assertEqual(sources, {"klix", "starenovine"})
        self.assertLessEqual(shoot("home"), 0, "the home page scrolls sideways on a phone")

        first = items[0].find_element(By.CSS_SELECTOR, "h2 a")
        title, href = first.text, first.get_attribute("href")
        age = items[0].find_element(By.CLASS_NAME, "age").text
        first.click()

        self.assertEqual(driver.current_url, href)
        self.assert_common_page()
        self.assertEqual(driver.find_element(By.TAG_NAME, "h1").text, title)
        self.assertIn(title, driver.title)
        self.assertEqual(driver.find_element(By.CLASS_NAME, "age").text, age)
        text = driver.find_element(By.CLASS_NAME, "text")
        self.assertGreaterEqual(len(text.find_elements(By.TAG_NAME, "br")), 2)
        self.assertGreater(len(text.text), 200)
        original = driver.find_element(By.CSS_SELECTOR, ".original a")
        self.assertRegex(original.get_attribute("href"),
                         r"^https://(www\.klix\.ba/vijesti|starenovine\.ba)/")
        self.assertEqual(original.get_attribute("rel"), "noopener noreferrer")
        self.assertLessEqual(shoot("article"), 0, "the article page scrolls sideways on a phone")

        back = driver.find_element(By.CSS_SELECTOR, 'main a[href="/"]')
        self.assertIn("Pocetna", back.text)
        back.click()
        self.assertEqual(driver.current_url, BASE + "/")


class HostileArticles(unittest.TestCase):
    """Titles, slugs and links come from outside sources: they show as text and never act."""

    TITLE = '"><script>window.pwned=1</script><img src=x onerror="window.pwned=1">'

    def setUp(self):
        replace_articles(
            article(1, "čevapi i \"burek\" <ukusno>", title=self.TITLE,
                    content="Prvi red s <b>oznakama</b>.\nDrugi red.",
                    original_url="javascript:window.pwned=1"),
            article(2, "kraj", title="Obična vijest",
                    original_url="https://starenovine.ba/a?b=1&c=2"))

    def test_values_are_text_and_links_stay_safe(self):
        driver.get(BASE + "/")
        links = driver.find_elements(By.CSS_SELECTOR, "main li h2 a")
        self.assertEqual([a.text for a in links], ["Obična vijest", self.TITLE])
        self.assertEqual(driver.find_elements(By.CSS_SELECTOR, "main script, main img"), [])
        # The slug goes into the link percent-encoded and comes back decoded to the same row.
        links[1].click()
        self.assertEqual(driver.find_element(By.TAG_NAME, "h1").text, self.TITLE)
        self.assertIn(self.TITLE, driver.title)
        self.assertEqual(driver.find_elements(By.CSS_SELECTOR, f"{RUNNABLE_SCRIPT}, main img"), [])
        self.assertIsNone(driver.execute_script("return window.pwned"))
        # Content is the store's trusted markup and is shown as such.
        text = driver.find_element(By.CLASS_NAME, "text")
        self.assertEqual(text.find_element(By.TAG_NAME, "b").text, "oznakama")
        original = driver.find_element(By.CSS_SELECTOR, ".original a")
        self.assertFalse(original.get_attribute("href").startswith("javascript:"))

        driver.get(BASE + "/2/kraj")
        self.assertEqual(driver.find_element(By.CSS_SELECTOR, ".original a").get_attribute("href"),
                         "https://starenovine.ba/a?b=1&c=2")

    def test_empty_day_has_a_friendly_line(self):
        replace_articles(article(1, "staro", created_at="now() - interval '2 days'"))
        driver.get(BASE + "/")
        self.assertEqual(driver.find_elements(By.CSS_SELECTOR, "main li"), [])
        self.assertTrue(driver.find_element(By.CSS_SELECTOR, "main p").text)
        driver.save_screenshot(str(SCREENSHOTS / "home-empty-desktop.png"))


if __name__ == "__main__":
    unittest.main()
