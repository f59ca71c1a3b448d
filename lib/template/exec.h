#pragma once

// Running templates. The language runs instances: definitions of the tree together with what a
// layer on top decided for each of their texts, calls and print actions. That layer rewrites
// pipelines through this hook only: it says which part of a print action's pipeline gives the
// value, and its Printer writes that value.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "template/error.h"
#include "template/tree.h"
#include "template/value.h"

namespace tmpl::detail {

// Which part of a print action's pipeline gives the value the layer writes.
enum class Evaluate : std::uint8_t {
  kWholePipeline,
  // The layer writes the value in place of the pipeline's last command (a function it applies
  // itself): the value is the pipeline before it, or, when it is the only command, its
  // arguments printed as print prints them.
  kWithoutLastCommand,
};

// One definition as a layer on top made it ready to run.
struct Instance {
  const Definition* def = nullptr;
  std::vector<std::string> texts;      // by Node::slot of the texts: as written out
  std::vector<Evaluate> prints;        // by Node::slot of the print actions
  std::vector<const Instance*> calls;  // by Node::slot of the template calls
};

// How the layer on top writes print actions; one per render, so it may keep scratch buffers.
class Printer {
 public:
  // Appends `v`, the value of print action `slot` of `inst`, to the output.
  virtual void Print(const Instance& inst, int slot, const Value& v) = 0;

 protected:
  ~Printer() = default;
};

// Runs an instance with `data` as its dot, appending its texts to `out` and its print actions
// through `printer`.
std::expected<void, Error> Execute(const Instance& entry, const Value& data, Printer& printer,
                                   std::string& out);

}  // namespace tmpl::detail
