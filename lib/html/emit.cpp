#include "html/emit.h"

#include "html/escape.h"

namespace html::detail {

// The text form of a value for escapers that work on text.
std::string_view Emitter::textOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return {};  // nil, or a missing map key, printed directly prints nothing
    case Value::Kind::kText:
      return v.AsText();
    case Value::Kind::kMarkup:
      return v.AsMarkup().str();
    default:
      text_.clear();
      AppendPrinted(v, text_);
      return text_;
  }
}

void Emitter::Print(const PrintPlan& plan, const Value& v) {
  if (plan.escaper == Escaper::kText) {
    if (v.kind() == Value::Kind::kMarkup) {
      out_ += v.AsMarkup().str();
    } else {
      EscapeText(textOf(v), out_);
    }
    return;
  }
  std::string& target = plan.attr == AttrEncoding::kNone ? out_ : inner_;
  inner_.clear();
  switch (plan.escaper) {
    case Escaper::kText:
    case Escaper::kRcdata:
      EscapeText(textOf(v), target);
      break;
    case Escaper::kPlain:
      target += textOf(v);
      break;
    case Escaper::kSafeUrl:
      EscapeSafeUrl(textOf(v), target);
      break;
    case Escaper::kUrl:
      EscapeUrl(textOf(v), target);
      break;
    case Escaper::kUrlComponent:
      EscapeUrlComponent(textOf(v), target);
      break;
    case Escaper::kSrcset:
      EscapeSrcset(textOf(v), target);
      break;
    case Escaper::kAnimValue:
      EscapeAnimationValue(textOf(v), target);
      break;
    case Escaper::kAnimValues:
      EscapeAnimationValues(textOf(v), target);
      break;
    case Escaper::kJsValue:
      AppendJsValue(v, target);
      break;
    case Escaper::kJsString:
      EscapeJsString(textOf(v), target);
      break;
    case Escaper::kJsTemplate:
      EscapeJsString(textOf(v), target, true);
      break;
    case Escaper::kJsRegexp:
      EscapeJsRegexp(textOf(v), target);
      break;
    case Escaper::kCssValue:
      EscapeCssValue(textOf(v), target);
      break;
    case Escaper::kCssString:
      EscapeCssString(textOf(v), target);
      break;
  }
  if (plan.attr == AttrEncoding::kNone) return;
  if (plan.addQuotes) out_ += '"';
  if (plan.attr == AttrEncoding::kQuoted) {
    EscapeText(inner_, out_);
  } else {
    EscapeUnquotedAttr(inner_, out_);
  }
  if (plan.addQuotes) out_ += '"';
}

}  // namespace html::detail
