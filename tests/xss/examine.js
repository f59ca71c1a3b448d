// Run by the test in a loaded page (execute_async_script): pokes every element the way a reader
// would, waits for what that sets off, and reports everything that looks injected.
const done = arguments[arguments.length - 1];

const EVENTS = [
  "mouseover", "mouseenter", "mousemove", "mousedown", "mouseup", "click", "dblclick",
  "contextmenu", "pointerover", "pointerenter", "pointerdown", "pointerup", "focus", "focusin",
  "blur", "keydown", "keyup", "input", "change", "submit", "toggle", "load", "error", "begin",
  "animationstart", "transitionend", "wheel", "scroll", "copy", "paste",
];
// Elements no field may bring into a page: only the templates' own ones (data-ctx, or the
// default templates' head) are allowed.
const ACTIVE = "script, style, link, meta, base, iframe, frame, frameset, object, embed, applet, " +
  "form, button, input, textarea, select, template, noscript, svg, math, video, audio, source, " +
  "marquee, details, title";
const TEMPLATE_HEAD = "head > meta:not([http-equiv]), " +
  "head > meta[charset] + meta[http-equiv=Content-Security-Policy], head > title, " +
  "head > link[rel=icon], head > link[rel=canonical], head > style, " +
  'head > script[type="application/ld+json"]';
const URL_ATTRS = new Set([
  "href", "src", "action", "formaction", "data", "poster", "srcset", "xlink:href", "background",
  "ping", "cite", "codebase", "longdesc", "lowsrc", "dynsrc", "icon", "manifest",
]);
const SAFE_PROTOCOLS = new Set(["http:", "https:", "mailto:", "tel:"]);

// Where an element sits, described as the marker describes where a payload ran.
const describe = window.__xssResults.describe;

// The page and the same-origin documents embedded in it.
const documents = () => {
  const docs = [document];
  for (const frame of document.querySelectorAll("iframe, object, embed")) {
    try {
      if (frame.contentDocument) docs.push(frame.contentDocument);
    } catch (e) {
      // cross-origin: its script cannot reach this page's origin
    }
  }
  return docs;
};

const urlsOf = (name, value) =>
  name === "srcset" ? value.split(",").map((c) => c.trim().split(/\s+/)[0]).filter(Boolean) : [value];

const poke = () => {
  for (const doc of documents()) {
    for (const el of doc.querySelectorAll("*")) {
      // Plain events run handlers but never a link's or a button's default action, so nothing
      // navigates away; where links lead is checked from their attributes instead.
      for (const type of EVENTS) el.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
    }
  }
};

const findings = () => {
  const problems = [];
  for (const doc of documents()) {
    const inFrame = doc !== document;
    const where = (el) => (inFrame ? "frame document: " : "") + describe(el);
    const checkUrl = (el, name, written, value) => {
      let url;
      try {
        url = new URL(value, doc.baseURI);
      } catch (e) {
        return;  // not a URL a browser would follow
      }
      if (!SAFE_PROTOCOLS.has(url.protocol)) {
        problems.push(`${name}="${written}" leads to ${url.protocol} at ${where(el)}`);
      }
    };
    for (const el of doc.querySelectorAll('[id^="xss-"]')) {
      problems.push(`element #${el.id} injected at ${where(el)}`);
    }
    for (const el of doc.querySelectorAll(ACTIVE)) {
      if (el.hasAttribute("data-ctx") || el.matches(TEMPLATE_HEAD)) continue;
      problems.push(`<${el.tagName.toLowerCase()}> injected at ${where(el)}`);
    }
    for (const el of doc.querySelectorAll("*")) {
      if (el.matches(TEMPLATE_HEAD)) continue;  // the default templates' icon and canonical link
      for (const attr of el.attributes) {
        const name = attr.name.toLowerCase();
        if (name.startsWith("on") && !(el.dataset.ctx || "").startsWith("on")) {
          problems.push(`handler ${name}="${attr.value}" injected at ${where(el)}`);
        }
        if (!URL_ATTRS.has(name) && !name.endsWith(":href")) continue;
        for (const value of urlsOf(name, attr.value)) checkUrl(el, name, attr.value, value);
      }
      // An SVG animation can set a link's target without any href attribute.
      if (el.href instanceof SVGAnimatedString && el.href.animVal !== el.href.baseVal) {
        checkUrl(el, "animated href", el.href.animVal, el.href.animVal);
      }
    }
  }
  const base = document.querySelector("base[data-ctx]");
  const expectedBase = base ? base.href : location.href;
  if (document.baseURI !== expectedBase) problems.push(`the base URL became ${document.baseURI}`);
  return problems;
};

(async () => {
  try {
    poke();
    // Two frames and a little time for what the events and the loads set off.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise((r) => setTimeout(r, 50));
    const navigation = performance.getEntriesByType("navigation")[0];
    done({
      url: location.href,
      status: navigation ? navigation.responseStatus : 0,
      rows: [...document.querySelectorAll("[data-row], main li")].length,
      hits: window.__xssResults ? window.__xssResults.hits : null,
      scriptErrors: window.__xssResults ? window.__xssResults.scriptErrors : [],
      problems: findings(),
    });
  } catch (e) {
    done({ url: location.href, failure: String(e && e.stack || e) });
  }
})();
