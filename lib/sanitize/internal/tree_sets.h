#pragma once

// The element sets of the parser's tree builder, as Debian's gumbo 0.10.1 has them, and what the
// model's walks look for in an open element.

#include <gumbo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace sanitize {

inline constexpr std::size_t kTagCount = GUMBO_TAG_LAST + 1;
using TagSet = std::array<bool, kTagCount>;

constexpr TagSet MakeTagSet(std::initializer_list<GumboTag> tags) {
  TagSet set{};
  for (GumboTag tag : tags) set[tag] = true;
  return set;
}

// HTML elements that end the parser's walks down the stack ("special"): those of the HTML
// standard but <main>, which this parser does not count.
inline constexpr TagSet kSpecialHtml = MakeTagSet({
    GUMBO_TAG_ADDRESS,    GUMBO_TAG_APPLET,    GUMBO_TAG_AREA,     GUMBO_TAG_ARTICLE,
    GUMBO_TAG_ASIDE,      GUMBO_TAG_BASE,      GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND,
    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,      GUMBO_TAG_BR,       GUMBO_TAG_BUTTON,
    GUMBO_TAG_CAPTION,    GUMBO_TAG_CENTER,    GUMBO_TAG_COL,      GUMBO_TAG_COLGROUP,
    GUMBO_TAG_DD,         GUMBO_TAG_DETAILS,   GUMBO_TAG_DIR,      GUMBO_TAG_DIV,
    GUMBO_TAG_DL,         GUMBO_TAG_DT,        GUMBO_TAG_EMBED,    GUMBO_TAG_FIELDSET,
    GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,    GUMBO_TAG_FOOTER,   GUMBO_TAG_FORM,
    GUMBO_TAG_FRAME,      GUMBO_TAG_FRAMESET,  GUMBO_TAG_H1,       GUMBO_TAG_H2,
    GUMBO_TAG_H3,         GUMBO_TAG_H4,        GUMBO_TAG_H5,       GUMBO_TAG_H6,
    GUMBO_TAG_HEAD,       GUMBO_TAG_HEADER,    GUMBO_TAG_HGROUP,   GUMBO_TAG_HR,
    GUMBO_TAG_HTML,       GUMBO_TAG_IFRAME,    GUMBO_TAG_IMG,      GUMBO_TAG_INPUT,
    GUMBO_TAG_ISINDEX,    GUMBO_TAG_KEYGEN,    GUMBO_TAG_LI,       GUMBO_TAG_LINK,
    GUMBO_TAG_LISTING,    GUMBO_TAG_MARQUEE,   GUMBO_TAG_MENU,     GUMBO_TAG_MENUITEM,
    GUMBO_TAG_META,       GUMBO_TAG_NAV,       GUMBO_TAG_NOEMBED,  GUMBO_TAG_NOFRAMES,
    GUMBO_TAG_NOSCRIPT,   GUMBO_TAG_OBJECT,    GUMBO_TAG_OL,       GUMBO_TAG_P,
    GUMBO_TAG_PARAM,      GUMBO_TAG_PLAINTEXT, GUMBO_TAG_PRE,      GUMBO_TAG_SCRIPT,
    GUMBO_TAG_SECTION,    GUMBO_TAG_SELECT,    GUMBO_TAG_SOURCE,   GUMBO_TAG_STYLE,
    GUMBO_TAG_SUMMARY,    GUMBO_TAG_TABLE,     GUMBO_TAG_TBODY,    GUMBO_TAG_TD,
    GUMBO_TAG_TEMPLATE,   GUMBO_TAG_TEXTAREA,  GUMBO_TAG_TFOOT,    GUMBO_TAG_TH,
    GUMBO_TAG_THEAD,      GUMBO_TAG_TITLE,     GUMBO_TAG_TR,       GUMBO_TAG_TRACK,
    GUMBO_TAG_UL,         GUMBO_TAG_WBR,       GUMBO_TAG_XMP,
});

// Where "in scope" walks stop (HTML elements).
inline constexpr TagSet kScope =
    MakeTagSet({GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
                GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE});

// Closed by "generate implied end tags".
inline constexpr TagSet kImplied =
    MakeTagSet({GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_OPTION, GUMBO_TAG_OPTGROUP,
                GUMBO_TAG_P, GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC});

// Start tags that close an open <p> and open their element.
inline constexpr TagSet kBlock = MakeTagSet({
    GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE,
    GUMBO_TAG_CENTER,  GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,        GUMBO_TAG_DIV,
    GUMBO_TAG_DL,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
    GUMBO_TAG_FOOTER,  GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,     GUMBO_TAG_MAIN,
    GUMBO_TAG_MENU,    GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_P,
    GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY,  GUMBO_TAG_UL,         GUMBO_TAG_PRE,
    GUMBO_TAG_LISTING,
});

// End tags that close their element when it is in scope.
inline constexpr TagSet kBlockEnd = MakeTagSet({
    GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,    GUMBO_TAG_BLOCKQUOTE,
    GUMBO_TAG_BUTTON,  GUMBO_TAG_CENTER,  GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,
    GUMBO_TAG_DIV,     GUMBO_TAG_DL,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION,
    GUMBO_TAG_FIGURE,  GUMBO_TAG_FOOTER,  GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,
    GUMBO_TAG_LISTING, GUMBO_TAG_MAIN,    GUMBO_TAG_MENU,     GUMBO_TAG_NAV,
    GUMBO_TAG_OL,      GUMBO_TAG_PRE,     GUMBO_TAG_SECTION,  GUMBO_TAG_SUMMARY,
    GUMBO_TAG_UL,
});

inline constexpr TagSet kHeading = MakeTagSet(
    {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6});

// Formatting elements opened by a start tag of their own (<a> and <nobr> have theirs).
inline constexpr TagSet kFormatting = MakeTagSet(
    {GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM, GUMBO_TAG_FONT, GUMBO_TAG_I,
     GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U});

// Void elements: opened and closed at once, after reconstructing formatting or not.
inline constexpr TagSet kVoidAfterFormatting =
    MakeTagSet({GUMBO_TAG_AREA, GUMBO_TAG_BR, GUMBO_TAG_EMBED, GUMBO_TAG_IMG, GUMBO_TAG_IMAGE,
                GUMBO_TAG_KEYGEN, GUMBO_TAG_WBR, GUMBO_TAG_INPUT, GUMBO_TAG_MENUITEM});
inline constexpr TagSet kVoid =
    MakeTagSet({GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_BASE,
                GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_LINK, GUMBO_TAG_META});

// Start tags a body ignores.
inline constexpr TagSet kIgnoredInBody =
    MakeTagSet({GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_FRAME,
                GUMBO_TAG_HEAD, GUMBO_TAG_TBODY, GUMBO_TAG_TD, GUMBO_TAG_TFOOT, GUMBO_TAG_TH,
                GUMBO_TAG_THEAD, GUMBO_TAG_TR, GUMBO_TAG_BODY, GUMBO_TAG_FRAMESET});

inline constexpr TagSet kTableSection =
    MakeTagSet({GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD});
inline constexpr TagSet kCell = MakeTagSet({GUMBO_TAG_TD, GUMBO_TAG_TH});
// Start tags that end a caption, cell or row before they are handled.
inline constexpr TagSet kTableStructure =
    MakeTagSet({GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY, GUMBO_TAG_TD,
                GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});
// End tags tables ignore.
inline constexpr TagSet kTableIgnoredEnd = MakeTagSet(
    {GUMBO_TAG_BODY, GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_HTML,
     GUMBO_TAG_TBODY, GUMBO_TAG_TD, GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});
// Where clearing the stack back to a table, a table section or a row stops (besides the root).
inline constexpr TagSet kTableContext = MakeTagSet({GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE});
inline constexpr TagSet kSectionContext =
    MakeTagSet({GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD, GUMBO_TAG_TEMPLATE});
inline constexpr TagSet kRowContext = MakeTagSet({GUMBO_TAG_TR, GUMBO_TAG_TEMPLATE});
// Current nodes whose new children the parser moves out of the table, when it does that.
inline constexpr TagSet kFosters =
    MakeTagSet({GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT, GUMBO_TAG_THEAD, GUMBO_TAG_TR});
// Elements that choose the insertion mode when it is reset.
inline constexpr TagSet kSetsMode = MakeTagSet(
    {GUMBO_TAG_SELECT, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_TR, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD,
     GUMBO_TAG_TFOOT, GUMBO_TAG_CAPTION, GUMBO_TAG_COLGROUP, GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE,
     GUMBO_TAG_HEAD, GUMBO_TAG_BODY, GUMBO_TAG_FRAMESET, GUMBO_TAG_HTML});
// Start and end tags that close a <select> inside a table.
inline constexpr TagSet kClosesSelectInTable =
    MakeTagSet({GUMBO_TAG_CAPTION, GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT,
                GUMBO_TAG_THEAD, GUMBO_TAG_TR, GUMBO_TAG_TD, GUMBO_TAG_TH});

enum class Ns : std::uint8_t { kHtml, kSvg, kMathml };

// What the walks look for in an open element, found once when it opens.
enum Flag : std::uint8_t {
  kEndsScope = 1,        // "in scope" walks stop here
  kEndsListScope = 2,    // also <ol> and <ul>
  kEndsButtonScope = 4,  // also <button>
  kEndsTableScope = 8,
  kEndsSelectScope = 16,  // all but <option> and <optgroup>
  kSpecial = 32,
  kEndsListItemWalk = 64,  // special, but not <address>, <div> or <p>
};

// MathML <mi>, <mo>, <mn>, <ms> and <mtext>: their text and most start tags are HTML.
bool IsMathmlTextPoint(GumboTag tag, Ns ns);

// SVG <foreignObject>, <desc> and <title>: their text and start tags are HTML.
bool IsHtmlPoint(GumboTag tag, Ns ns);

std::uint8_t FlagsOf(GumboTag tag, Ns ns);

}  // namespace sanitize
