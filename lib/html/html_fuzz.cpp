// Parses, analyses and renders the input as a template file with hostile data. It must never
// crash or hang, and a "<" from a value must never reach the page unescaped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/template_set.h"

namespace {

// Every text value starts with this marker; no escaper lets it be followed by a raw "<".
constexpr std::string_view kMarker = "\x02<";

// Small containers (at most three entries) keep the pages of nested loops small.
html::Value hostileData() {
  using html::Value;
  const Value item(html::Map{{"a", Value("\x02<script>alert(1)</script>\x02<!--")},
                             {"m", Value(html::Markup("<b>m</b>"))},
                             {"u", Value("\x02<' onmouseover='javascript:x")}});
  const Value rec(
      html::Record{{"ID", Value(-1)}, {"Title", Value(std::string("\x02<\xE2\x80\xA8\xFF\0", 7))}});
  return Value(html::Map{{"i", item}, {"l", Value(html::List{item, rec, Value(0.5)})}, {"r", rec}});
}

// Templates are trusted input; this bound only keeps the fuzzer from building pages whose size
// grows exponentially with the number of loops and calls.
bool tooManyRepeaters(std::string_view s) {
  int n = 0;
  for (std::string_view word : {"range", "template", "block"}) {
    for (std::size_t i = s.find(word); i != std::string_view::npos; i = s.find(word, i + 1)) ++n;
  }
  return n > 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (tooManyRepeaters(text)) return 0;
  const html::SourceFile file{"f.html", text};
  auto set = html::TemplateSet::Parse({&file, 1});
  if (!set) return 0;
  static const html::Value values = hostileData();
  const bool templateHasMarker = text.find('\x02') != std::string::npos;
  for (std::string_view name : {"f.html", "a", "b"}) {
    std::string out;
    if (set->Render(name, values, out) && !templateHasMarker &&
        out.find(kMarker) != std::string::npos) {
      std::abort();  // a value's "<" got through unescaped
    }
  }
  return 0;
}
