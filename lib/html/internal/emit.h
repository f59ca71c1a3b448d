#pragma once

// Writes printed values into the page the way their print plans say.

#include <string>
#include <string_view>

#include "html/internal/analyse.h"
#include "template/exec.h"
#include "template/value.h"

namespace html::detail {

// One per render: it keeps the scratch buffers the escapers share. It is how the language
// prints the values of the instances the analysis made.
class Emitter final : public tmpl::detail::Printer {
 public:
  explicit Emitter(std::string& out) : out_(out) {}

  // A print action of an instance the analysis made.
  void Print(const tmpl::detail::Instance& inst, int slot, const Value& v) override;

  // Appends `v`, the value of a print action, escaped for its place in the page.
  void Print(const PrintPlan& plan, const Value& v);

 private:
  std::string_view TextOf(const Value& v);
  // Runs one escaper of `plan` over `text`; `first` is the printed value itself for the first
  // escaper of a chain and null for the others, which see only the text the one before wrote.
  void Apply(const PrintPlan& plan, Escaper e, const Value* first, std::string_view text,
             std::string& out);

  std::string& out_;
  std::string text_;
  std::string inner_;
  std::string chained_;
};

}  // namespace html::detail
