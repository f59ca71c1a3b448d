#include "html/internal/emit.h"

#include <span>

#include "html/internal/escape.h"
#include "template/escape_funcs.h"
#include "template/print/format.h"

namespace html::detail {

// The text form of a value for escapers that work on text.
std::string_view Emitter::TextOf(const Value& v) {
  switch (v.GetKind()) {
    case Value::Kind::kNull:
      return {};  // nil, or a missing map key, printed directly prints nothing
    case Value::Kind::kText:
      return v.AsText();
    case Value::Kind::kMarkup:
      return v.AsMarkup().Str();
    default:
      text_.clear();
      tmpl::AppendPrinted(v, text_);
      return text_;
  }
}

void Emitter::Print(const tmpl::detail::Instance& inst, int slot, const Value& v) {
  // Every instance the language runs here is one the analysis made.
  Print(static_cast<const Instance&>(inst).plans[static_cast<std::size_t>(slot)], v);
}

void Emitter::Print(const PrintPlan& plan, const Value& v) {
  const std::span<const Escaper> chain = plan.Chain();
  if (chain.size() == 1 && chain[0] == Escaper::kHtml && !plan.addQuotes) {  // the common case
    if (v.GetKind() == Value::Kind::kMarkup) {
      out_ += v.AsMarkup().Str();
    } else {
      EscapeText(TextOf(v), out_);
    }
    return;
  }
  // The html and urlquery functions print their argument as Go's template functions do, nil
  // as "<no value>"; the page's escapers print nil as nothing.
  const bool function = chain[0] == Escaper::kHtmlFunc || chain[0] == Escaper::kUrlqueryFunc;
  std::string_view input = function && v.IsNull() ? "<no value>" : TextOf(v);
  // Each escaper after the first reads what the one before wrote into one of two buffers.
  std::string* const buffers[2] = {&inner_, &chained_};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const bool last = i + 1 == chain.size();
    std::string& target = last && !plan.addQuotes ? out_ : *buffers[i % 2];
    if (&target != &out_) target.clear();
    Apply(plan, chain[i], i == 0 ? &v : nullptr, input, target);
    input = target;
  }
  if (plan.addQuotes) {
    out_ += '"';
    out_ += input;
    out_ += '"';
  }
}

void Emitter::Apply(const PrintPlan& plan, Escaper e, const Value* first, std::string_view text,
                    std::string& out) {
  const bool markup = first != nullptr && first->GetKind() == Value::Kind::kMarkup;
  switch (e) {
    case Escaper::kHtml:
      if (markup) {
        out += text;
      } else {
        EscapeText(text, out);
      }
      return;
    case Escaper::kRcdata:
      if (markup) {
        EscapeMarkupInRcdata(text, out);
      } else {
        EscapeText(text, out);
      }
      return;
    case Escaper::kAttr:
      if (markup) {
        EscapeMarkupInAttr(text, out);
      } else {
        EscapeText(text, out);
      }
      return;
    case Escaper::kUnquotedAttr:
      EscapeUnquotedAttr(text, markup, out);
      return;
    case Escaper::kAttrName:
      FilterAttrNameAfter(plan.attrNamePrefix, text, out);
      return;
    case Escaper::kTagNamePart:
      FilterTagNamePart(text, out);
      return;
    case Escaper::kComment:
      return;
    case Escaper::kUrlFilter:
      FilterUrl(text, out);
      return;
    case Escaper::kUrlNormalizer:
      EscapeUrl(text, out);
      return;
    case Escaper::kUrlEscaper:
      EscapeUrlComponent(text, out);
      return;
    case Escaper::kSrcset:
      EscapeSrcset(text, out);
      return;
    case Escaper::kAnimValue:
      EscapeAnimationValue(text, out);
      return;
    case Escaper::kAnimValues:
      EscapeAnimationValues(text, out);
      return;
    case Escaper::kJsValue:
      if (first != nullptr) {
        AppendJsValue(*first, out);
      } else {
        AppendJsValue(Value(text), out);  // after another escaper: its text
      }
      return;
    case Escaper::kJsString:
      EscapeJsString(text, out);
      return;
    case Escaper::kJsTemplate:
      EscapeJsString(text, out, true);
      return;
    case Escaper::kJsRegexp:
      EscapeJsRegexp(text, out);
      return;
    case Escaper::kCssValue:
      FilterCssValue(text, out);
      return;
    case Escaper::kCssString:
      EscapeCssString(text, out);
      return;
    case Escaper::kHtmlFunc:
      tmpl::EscapeHtmlFunc(text, out);
      return;
    case Escaper::kUrlqueryFunc:
      tmpl::EscapeUrlqueryFunc(text, out);
      return;
  }
}

}  // namespace html::detail
