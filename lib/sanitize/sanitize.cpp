#include "sanitize/sanitize.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "sanitize/internal/escape.h"
#include "sanitize/internal/fragment.h"
#include "sanitize/internal/memo.h"
#include "sanitize/internal/parse_cost.h"
#include "sanitize/internal/plain_text.h"
#include "sanitize/internal/policy.h"

namespace sanitize {
namespace {

// An attribute value with the parser's stand-ins for carriage returns turned back.
std::string attributeValue(const GumboAttribute& attribute, bool formFeedIsCr) {
  std::string value = attribute.value;
  if (formFeedIsCr) {
    for (char& c : value) {
      if (c == '\f') c = '\r';
    }
  }
  return value;
}

// Writes the allowed part of a parsed fragment as markup.
class Rebuilder {
 public:
  Rebuilder(const Fragment& fragment, bool breaks, std::string& out)
      : formFeedIsCr_(fragment.FormFeedIsCr()),
        text_{.breaks = breaks, .formFeedIsCr = formFeedIsCr_},
        attribute_{.attribute = true, .formFeedIsCr = formFeedIsCr_},
        out_(out) {}

  // Depth-first, with the open elements on an explicit stack.
  void Walk(const GumboVector& top) {
    std::vector<Open> open{{&top, 0, nullptr, false}};
    while (!open.empty()) {
      Open& current = open.back();
      if (current.next == current.children->length) {
        if (current.endTag != nullptr) out_.append("</").append(current.endTag).append(">");
        if (current.link) --openLinks_;
        open.pop_back();
        continue;
      }
      const auto* node = static_cast<const GumboNode*>(current.children->data[current.next++]);
      switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
          AppendEscaped(out_, node->v.text.text, text_);
          break;
        case GUMBO_NODE_ELEMENT:
          Element(node->v.element, open);
          break;
        default:  // comments, CDATA (foreign content only), template contents
          break;
      }
    }
  }

 private:
  struct Open {
    const GumboVector* children;
    unsigned next;
    const char* endTag;  // null when the element itself was left out
    bool link;           // a kept <a>
  };

  void Element(const GumboElement& element, std::vector<Open>& open) {
    const char* endTag = nullptr;
    switch (TreatmentOf(element)) {
      case Treatment::kDrop:
        return;
      case Treatment::kUnwrap:
        break;
      case Treatment::kKeep:
        // The parser's tree can hold a link in a link (its adoption agency stops after eight
        // rounds), markup cannot: written out, it would parse differently each time it is read
        // again. The inner one keeps its content only.
        if (element.tag == GUMBO_TAG_A && openLinks_ > 0) break;
        if (!StartTag(element)) break;
        if (element.tag == GUMBO_TAG_PRE && StartsWithLineFeed(element.children)) {
          out_.push_back('\n');  // the parser drops a line feed right after <pre>
        }
        if (element.tag == GUMBO_TAG_BR || element.tag == GUMBO_TAG_HR ||
            element.tag == GUMBO_TAG_IMG) {
          return;
        }
        endTag = gumbo_normalized_tagname(element.tag);
        break;
    }
    const bool link = endTag != nullptr && element.tag == GUMBO_TAG_A;
    openLinks_ += link;
    open.push_back({&element.children, 0, endTag, link});
  }

  // Writes the start tag with its allowed attributes; false when the element must be left out
  // for want of a safe link or source.
  bool StartTag(const GumboElement& element) {
    switch (element.tag) {
      case GUMBO_TAG_A: {
        const std::string href = UrlAttribute(element, "href");
        if (!IsLinkUrl(href)) return false;
        out_.append("<a href=\"");
        AppendEscaped(out_, href, attribute_);
        out_.append("\" rel=\"").append(kLinkRel).append("\">");
        return true;
      }
      case GUMBO_TAG_IMG: {
        const std::string src = UrlAttribute(element, "src");
        if (!IsImageUrl(src)) return false;
        out_.append("<img src=\"");
        AppendEscaped(out_, src, attribute_);
        out_.append("\"");
        if (const GumboAttribute* alt = gumbo_get_attribute(&element.attributes, "alt")) {
          out_.append(" alt=\"");
          AppendEscaped(out_, attributeValue(*alt, formFeedIsCr_), attribute_);
          out_.append("\"");
        }
        for (const char* name : {"width", "height"}) {
          const GumboAttribute* size = gumbo_get_attribute(&element.attributes, name);
          if (size != nullptr && IsDimension(size->value)) {
            out_.append(" ").append(name).append("=\"").append(size->value).append("\"");
          }
        }
        out_.append(">");
        return true;
      }
      default:
        out_.append("<").append(gumbo_normalized_tagname(element.tag)).append(">");
        return true;
    }
  }

  static bool StartsWithLineFeed(const GumboVector& children) {
    if (children.length == 0) return false;
    const auto* first = static_cast<const GumboNode*>(children.data[0]);
    return (first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
           first->v.text.text[0] == '\n';
  }

  std::string UrlAttribute(const GumboElement& element, const char* name) const {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute == nullptr ? std::string()
                                : CleanUrl(attributeValue(*attribute, formFeedIsCr_));
  }

  bool formFeedIsCr_;
  unsigned openLinks_ = 0;
  Escaping text_;
  Escaping attribute_;
  std::string& out_;
};

// Rare, so one counter for every thread.
std::atomic<std::uint64_t> refusals{0};

tmpl::Markup sanitized(std::string_view content, bool breaks) {
  // One per form and thread; 1 MiB holds the articles of a few home pages.
  thread_local std::array<Memo, 2> memos{Memo(1 << 20), Memo(1 << 20)};
  Memo& memo = memos[breaks ? 1 : 0];
  if (const std::string* known = memo.Find(content)) return tmpl::Markup(*known);

  std::string out;
  out.reserve(content.size() + content.size() / 8 + 16);
  const bool plain = IsPlainText(content);
  const bool refused = !plain && !IsCheapToParse(content);
  if (refused) refusals.fetch_add(1, std::memory_order_relaxed);
  if (plain || refused) {
    AppendEscaped(out, content, {.breaks = breaks});
  } else {
    const Fragment fragment(content);
    Rebuilder(fragment, breaks, out).Walk(fragment.Nodes());
  }
  memo.Store(content, out);
  return tmpl::Markup(std::move(out));
}

}  // namespace

tmpl::Markup ArticleContent(std::string_view content) { return sanitized(content, false); }

tmpl::Markup ArticleContentWithBreaks(std::string_view content) { return sanitized(content, true); }

std::uint64_t RefusedCount() { return refusals.load(std::memory_order_relaxed); }

}  // namespace sanitize
