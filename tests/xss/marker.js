// Installed in every document before the page's own code: the functions a payload calls when it
// runs, and the records the test reads back from the top document.
(() => {
  const hits = [];
  const scriptErrors = [];

  // Where an element sits: the field and place of the test templates, or else its last ancestors.
  const describe = (el) => {
    if (!el || !el.closest) return el === window ? "window" : "unknown";
    const place = el.closest("[data-ctx]");
    const field = el.closest("[data-field]");
    if (place || field) {
      return `${field ? field.dataset.field : "page"}/${place ? place.dataset.ctx : "?"}`;
    }
    const path = [];
    for (let e = el; e && e.tagName && path.length < 4; e = e.parentElement) {
      const cls = typeof e.className === "string" && e.className ? "." + e.className.split(" ")[0] : "";
      path.unshift(e.tagName.toLowerCase() + cls);
    }
    return path.join(">");
  };

  // The element whose code is running: a script, an event's target, or a frame whose script is.
  const running = () => {
    if (document.currentScript) return document.currentScript;
    if (window.event && window.event.target) return window.event.target;
    for (const frame of document.querySelectorAll("iframe, object, embed")) {
      try {
        if (frame.contentDocument && frame.contentDocument.currentScript) return frame;
      } catch (e) {
        // a cross-origin document
      }
    }
    return null;
  };

  const record = (kind, id) => {
    let where = describe(running());
    if (window.frameElement) where = `${describe(window.frameElement)} > frame ${where}`;
    const hit = { kind, id: String(id), where, url: location.href };
    if (window === top) {
      hits.push(hit);
      return;
    }
    try {
      top.__xssRecord(hit);
    } catch (e) {
      top.postMessage({ __xss: hit }, "*");
    }
  };

  window.__xssRecord = (hit) => hits.push(hit);
  window.__xss = (id) => record("marker", id);
  for (const name of ["alert", "confirm", "prompt", "print"]) {
    window[name] = (message) => record(name, message);
  }
  addEventListener("message", (e) => {
    if (window !== top) return;
    if (e.data && e.data.__xss) hits.push(e.data.__xss);
    if (typeof e.data === "string" && e.data.startsWith("xss:")) {
      hits.push({ kind: "postMessage", id: e.data.slice(4), where: "a frame", url: e.origin });
    }
  });
  addEventListener("error", (e) => {
    if (e instanceof ErrorEvent) {
      scriptErrors.push(`${e.message} (${describe(running())}, line ${e.lineno})`);
    }
  });
  Object.defineProperty(window, "__xssResults", { value: { hits, scriptErrors, describe } });
})();
