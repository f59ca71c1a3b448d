/*
 * Turns an element's tag and namespace into one set of flags, so that walks up the stack test a
 * bit instead of several tables. FlagsOf treats elements outside HTML first, using the two
 * predicates, and then builds the HTML flags rule by rule.
 */
#include "sanitize/internal/tree_sets.h"

namespace sanitize {

bool IsMathmlTextPoint(GumboTag tag, Ns ns) {
  return ns == Ns::kMathml && (tag == GUMBO_TAG_MI || tag == GUMBO_TAG_MO || tag == GUMBO_TAG_MN ||
                               tag == GUMBO_TAG_MS || tag == GUMBO_TAG_MTEXT);
}

// The namespace decides: an HTML <title> is not such a point.
bool IsHtmlPoint(GumboTag tag, Ns ns) {
  return ns == Ns::kSvg &&
         (tag == GUMBO_TAG_FOREIGNOBJECT || tag == GUMBO_TAG_DESC || tag == GUMBO_TAG_TITLE);
}

std::uint8_t FlagsOf(GumboTag tag, Ns ns) {
  if (ns != Ns::kHtml) {
    const bool point = IsMathmlTextPoint(tag, ns) || IsHtmlPoint(tag, ns) ||
                       (ns == Ns::kMathml && tag == GUMBO_TAG_ANNOTATION_XML);
    // Integration points are special too, but for an SVG <title>, which only ends scopes.
    const bool special = point && !(ns == Ns::kSvg && tag == GUMBO_TAG_TITLE);
    // A plain SVG or MathML element ends only select scope, and none ends table scope.
    return kEndsSelectScope | (point ? kEndsScope | kEndsListScope | kEndsButtonScope : 0) |
           (special ? kSpecial | kEndsListItemWalk : 0);
  }
  std::uint8_t flags = 0;
  // List and button scope end wherever the default scope does, and the next two lines add their
  // extra tags.
  if (kScope[tag]) flags |= kEndsScope | kEndsListScope | kEndsButtonScope;
  if (tag == GUMBO_TAG_OL || tag == GUMBO_TAG_UL) flags |= kEndsListScope;
  if (tag == GUMBO_TAG_BUTTON) flags |= kEndsButtonScope;
  if (tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_TABLE || tag == GUMBO_TAG_TEMPLATE) {
    flags |= kEndsTableScope;
  }
  // Select scope works the other way round: everything ends it but these two.
  if (tag != GUMBO_TAG_OPTION && tag != GUMBO_TAG_OPTGROUP) flags |= kEndsSelectScope;
  if (kSpecialHtml[tag]) {
    flags |= kSpecial;
    if (tag != GUMBO_TAG_ADDRESS && tag != GUMBO_TAG_DIV && tag != GUMBO_TAG_P) {
      flags |= kEndsListItemWalk;
    }
  }
  return flags;
}

}  // namespace sanitize
