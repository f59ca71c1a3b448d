#pragma once

// Floating point, as Go's strconv.AppendFloat writes a float64: the forms behind the printer's
// %e %f %g %x and %b.

#include <string>

namespace tmpl::detail {

// As strconv.AppendFloat(out, v, fmt, prec, 64); for %g and %x, prec < 0 asks for the shortest
// digits.
void AppendFloat(double v, char fmt, int prec, std::string& out);

}  // namespace tmpl::detail
