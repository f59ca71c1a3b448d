/*
 * Renders template values as text the way Go's fmt package does, appending to a string the caller
 * owns. A formatted print runs through a short-lived Printer: Printf walks the format, collects
 * flags, width and precision for one directive in shared state, and passes the chosen argument on
 * to be dispatched first by verb and then by kind. Lists, maps and records recurse through the
 * same dispatch with the same flags, so a width applies to the elements and not to the whole. The
 * leaf formatters build the digits or quoted text themselves and then pad it, which is why flags
 * must be reset before each directive. Unformatted prints take a shortcut for texts, integers and
 * markup and use the Printer for other kinds. Mistakes in a format do not stop the output; they
 * show up in it as %!verb(...) notes.
 */
#include "html/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "html/time_value.h"
#include "html/utf8.h"

namespace html {
namespace {

using Kind = Value::Kind;

// Index 16 is the x of a 0x prefix, so code that is handed one of these tables gets the prefix in
// the same case as its digits.
constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";
constexpr char32_t kMaxRune = 0x10FFFF;

// Code points above U+00FF in the Unicode 15.0 categories L, M, N, P and S, as inclusive ranges:
// the ones Go's strconv.IsPrint accepts (Go is on Unicode 15.0 too).
// clang-format off
constexpr char32_t kPrintRanges[] = {
    0x0100, 0x0377, 0x037A, 0x037F, 0x0384, 0x038A, 0x038C, 0x038C, 0x038E, 0x03A1, 0x03A3, 0x052F,
    0x0531, 0x0556, 0x0559, 0x058A, 0x058D, 0x058F, 0x0591, 0x05C7, 0x05D0, 0x05EA, 0x05EF, 0x05F4,
    0x0606, 0x061B, 0x061D, 0x06DC, 0x06DE, 0x070D, 0x0710, 0x074A, 0x074D, 0x07B1, 0x07C0, 0x07FA,
    0x07FD, 0x082D, 0x0830, 0x083E, 0x0840, 0x085B, 0x085E, 0x085E, 0x0860, 0x086A, 0x0870, 0x088E,
    0x0898, 0x08E1, 0x08E3, 0x0983, 0x0985, 0x098C, 0x098F, 0x0990, 0x0993, 0x09A8, 0x09AA, 0x09B0,
    0x09B2, 0x09B2, 0x09B6, 0x09B9, 0x09BC, 0x09C4, 0x09C7, 0x09C8, 0x09CB, 0x09CE, 0x09D7, 0x09D7,
    0x09DC, 0x09DD, 0x09DF, 0x09E3, 0x09E6, 0x09FE, 0x0A01, 0x0A03, 0x0A05, 0x0A0A, 0x0A0F, 0x0A10,
    0x0A13, 0x0A28, 0x0A2A, 0x0A30, 0x0A32, 0x0A33, 0x0A35, 0x0A36, 0x0A38, 0x0A39, 0x0A3C, 0x0A3C,
    0x0A3E, 0x0A42, 0x0A47, 0x0A48, 0x0A4B, 0x0A4D, 0x0A51, 0x0A51, 0x0A59, 0x0A5C, 0x0A5E, 0x0A5E,
    0x0A66, 0x0A76, 0x0A81, 0x0A83, 0x0A85, 0x0A8D, 0x0A8F, 0x0A91, 0x0A93, 0x0AA8, 0x0AAA, 0x0AB0,
    0x0AB2, 0x0AB3, 0x0AB5, 0x0AB9, 0x0ABC, 0x0AC5, 0x0AC7, 0x0AC9, 0x0ACB, 0x0ACD, 0x0AD0, 0x0AD0,
    0x0AE0, 0x0AE3, 0x0AE6, 0x0AF1, 0x0AF9, 0x0AFF, 0x0B01, 0x0B03, 0x0B05, 0x0B0C, 0x0B0F, 0x0B10,
    0x0B13, 0x0B28, 0x0B2A, 0x0B30, 0x0B32, 0x0B33, 0x0B35, 0x0B39, 0x0B3C, 0x0B44, 0x0B47, 0x0B48,
    0x0B4B, 0x0B4D, 0x0B55, 0x0B57, 0x0B5C, 0x0B5D, 0x0B5F, 0x0B63, 0x0B66, 0x0B77, 0x0B82, 0x0B83,
    0x0B85, 0x0B8A, 0x0B8E, 0x0B90, 0x0B92, 0x0B95, 0x0B99, 0x0B9A, 0x0B9C, 0x0B9C, 0x0B9E, 0x0B9F,
    0x0BA3, 0x0BA4, 0x0BA8, 0x0BAA, 0x0BAE, 0x0BB9, 0x0BBE, 0x0BC2, 0x0BC6, 0x0BC8, 0x0BCA, 0x0BCD,
    0x0BD0, 0x0BD0, 0x0BD7, 0x0BD7, 0x0BE6, 0x0BFA, 0x0C00, 0x0C0C, 0x0C0E, 0x0C10, 0x0C12, 0x0C28,
    0x0C2A, 0x0C39, 0x0C3C, 0x0C44, 0x0C46, 0x0C48, 0x0C4A, 0x0C4D, 0x0C55, 0x0C56, 0x0C58, 0x0C5A,
    0x0C5D, 0x0C5D, 0x0C60, 0x0C63, 0x0C66, 0x0C6F, 0x0C77, 0x0C8C, 0x0C8E, 0x0C90, 0x0C92, 0x0CA8,
    0x0CAA, 0x0CB3, 0x0CB5, 0x0CB9, 0x0CBC, 0x0CC4, 0x0CC6, 0x0CC8, 0x0CCA, 0x0CCD, 0x0CD5, 0x0CD6,
    0x0CDD, 0x0CDE, 0x0CE0, 0x0CE3, 0x0CE6, 0x0CEF, 0x0CF1, 0x0CF3, 0x0D00, 0x0D0C, 0x0D0E, 0x0D10,
    0x0D12, 0x0D44, 0x0D46, 0x0D48, 0x0D4A, 0x0D4F, 0x0D54, 0x0D63, 0x0D66, 0x0D7F, 0x0D81, 0x0D83,
    0x0D85, 0x0D96, 0x0D9A, 0x0DB1, 0x0DB3, 0x0DBB, 0x0DBD, 0x0DBD, 0x0DC0, 0x0DC6, 0x0DCA, 0x0DCA,
    0x0DCF, 0x0DD4, 0x0DD6, 0x0DD6, 0x0DD8, 0x0DDF, 0x0DE6, 0x0DEF, 0x0DF2, 0x0DF4, 0x0E01, 0x0E3A,
    0x0E3F, 0x0E5B, 0x0E81, 0x0E82, 0x0E84, 0x0E84, 0x0E86, 0x0E8A, 0x0E8C, 0x0EA3, 0x0EA5, 0x0EA5,
    0x0EA7, 0x0EBD, 0x0EC0, 0x0EC4, 0x0EC6, 0x0EC6, 0x0EC8, 0x0ECE, 0x0ED0, 0x0ED9, 0x0EDC, 0x0EDF,
    0x0F00, 0x0F47, 0x0F49, 0x0F6C, 0x0F71, 0x0F97, 0x0F99, 0x0FBC, 0x0FBE, 0x0FCC, 0x0FCE, 0x0FDA,
    0x1000, 0x10C5, 0x10C7, 0x10C7, 0x10CD, 0x10CD, 0x10D0, 0x1248, 0x124A, 0x124D, 0x1250, 0x1256,
    0x1258, 0x1258, 0x125A, 0x125D, 0x1260, 0x1288, 0x128A, 0x128D, 0x1290, 0x12B0, 0x12B2, 0x12B5,
    0x12B8, 0x12BE, 0x12C0, 0x12C0, 0x12C2, 0x12C5, 0x12C8, 0x12D6, 0x12D8, 0x1310, 0x1312, 0x1315,
    0x1318, 0x135A, 0x135D, 0x137C, 0x1380, 0x1399, 0x13A0, 0x13F5, 0x13F8, 0x13FD, 0x1400, 0x167F,
    0x1681, 0x169C, 0x16A0, 0x16F8, 0x1700, 0x1715, 0x171F, 0x1736, 0x1740, 0x1753, 0x1760, 0x176C,
    0x176E, 0x1770, 0x1772, 0x1773, 0x1780, 0x17DD, 0x17E0, 0x17E9, 0x17F0, 0x17F9, 0x1800, 0x180D,
    0x180F, 0x1819, 0x1820, 0x1878, 0x1880, 0x18AA, 0x18B0, 0x18F5, 0x1900, 0x191E, 0x1920, 0x192B,
    0x1930, 0x193B, 0x1940, 0x1940, 0x1944, 0x196D, 0x1970, 0x1974, 0x1980, 0x19AB, 0x19B0, 0x19C9,
    0x19D0, 0x19DA, 0x19DE, 0x1A1B, 0x1A1E, 0x1A5E, 0x1A60, 0x1A7C, 0x1A7F, 0x1A89, 0x1A90, 0x1A99,
    0x1AA0, 0x1AAD, 0x1AB0, 0x1ACE, 0x1B00, 0x1B4C, 0x1B50, 0x1B7E, 0x1B80, 0x1BF3, 0x1BFC, 0x1C37,
    0x1C3B, 0x1C49, 0x1C4D, 0x1C88, 0x1C90, 0x1CBA, 0x1CBD, 0x1CC7, 0x1CD0, 0x1CFA, 0x1D00, 0x1F15,
    0x1F18, 0x1F1D, 0x1F20, 0x1F45, 0x1F48, 0x1F4D, 0x1F50, 0x1F57, 0x1F59, 0x1F59, 0x1F5B, 0x1F5B,
    0x1F5D, 0x1F5D, 0x1F5F, 0x1F7D, 0x1F80, 0x1FB4, 0x1FB6, 0x1FC4, 0x1FC6, 0x1FD3, 0x1FD6, 0x1FDB,
    0x1FDD, 0x1FEF, 0x1FF2, 0x1FF4, 0x1FF6, 0x1FFE, 0x2010, 0x2027, 0x2030, 0x205E, 0x2070, 0x2071,
    0x2074, 0x208E, 0x2090, 0x209C, 0x20A0, 0x20C0, 0x20D0, 0x20F0, 0x2100, 0x218B, 0x2190, 0x2426,
    0x2440, 0x244A, 0x2460, 0x2B73, 0x2B76, 0x2B95, 0x2B97, 0x2CF3, 0x2CF9, 0x2D25, 0x2D27, 0x2D27,
    0x2D2D, 0x2D2D, 0x2D30, 0x2D67, 0x2D6F, 0x2D70, 0x2D7F, 0x2D96, 0x2DA0, 0x2DA6, 0x2DA8, 0x2DAE,
    0x2DB0, 0x2DB6, 0x2DB8, 0x2DBE, 0x2DC0, 0x2DC6, 0x2DC8, 0x2DCE, 0x2DD0, 0x2DD6, 0x2DD8, 0x2DDE,
    0x2DE0, 0x2E5D, 0x2E80, 0x2E99, 0x2E9B, 0x2EF3, 0x2F00, 0x2FD5, 0x2FF0, 0x2FFB, 0x3001, 0x303F,
    0x3041, 0x3096, 0x3099, 0x30FF, 0x3105, 0x312F, 0x3131, 0x318E, 0x3190, 0x31E3, 0x31F0, 0x321E,
    0x3220, 0xA48C, 0xA490, 0xA4C6, 0xA4D0, 0xA62B, 0xA640, 0xA6F7, 0xA700, 0xA7CA, 0xA7D0, 0xA7D1,
    0xA7D3, 0xA7D3, 0xA7D5, 0xA7D9, 0xA7F2, 0xA82C, 0xA830, 0xA839, 0xA840, 0xA877, 0xA880, 0xA8C5,
    0xA8CE, 0xA8D9, 0xA8E0, 0xA953, 0xA95F, 0xA97C, 0xA980, 0xA9CD, 0xA9CF, 0xA9D9, 0xA9DE, 0xA9FE,
    0xAA00, 0xAA36, 0xAA40, 0xAA4D, 0xAA50, 0xAA59, 0xAA5C, 0xAAC2, 0xAADB, 0xAAF6, 0xAB01, 0xAB06,
    0xAB09, 0xAB0E, 0xAB11, 0xAB16, 0xAB20, 0xAB26, 0xAB28, 0xAB2E, 0xAB30, 0xAB6B, 0xAB70, 0xABED,
    0xABF0, 0xABF9, 0xAC00, 0xD7A3, 0xD7B0, 0xD7C6, 0xD7CB, 0xD7FB, 0xF900, 0xFA6D, 0xFA70, 0xFAD9,
    0xFB00, 0xFB06, 0xFB13, 0xFB17, 0xFB1D, 0xFB36, 0xFB38, 0xFB3C, 0xFB3E, 0xFB3E, 0xFB40, 0xFB41,
    0xFB43, 0xFB44, 0xFB46, 0xFBC2, 0xFBD3, 0xFD8F, 0xFD92, 0xFDC7, 0xFDCF, 0xFDCF, 0xFDF0, 0xFE19,
    0xFE20, 0xFE52, 0xFE54, 0xFE66, 0xFE68, 0xFE6B, 0xFE70, 0xFE74, 0xFE76, 0xFEFC, 0xFF01, 0xFFBE,
    0xFFC2, 0xFFC7, 0xFFCA, 0xFFCF, 0xFFD2, 0xFFD7, 0xFFDA, 0xFFDC, 0xFFE0, 0xFFE6, 0xFFE8, 0xFFEE,
    0xFFFC, 0xFFFD, 0x10000, 0x1000B, 0x1000D, 0x10026, 0x10028, 0x1003A, 0x1003C, 0x1003D,
    0x1003F, 0x1004D, 0x10050, 0x1005D, 0x10080, 0x100FA, 0x10100, 0x10102, 0x10107, 0x10133,
    0x10137, 0x1018E, 0x10190, 0x1019C, 0x101A0, 0x101A0, 0x101D0, 0x101FD, 0x10280, 0x1029C,
    0x102A0, 0x102D0, 0x102E0, 0x102FB, 0x10300, 0x10323, 0x1032D, 0x1034A, 0x10350, 0x1037A,
    0x10380, 0x1039D, 0x1039F, 0x103C3, 0x103C8, 0x103D5, 0x10400, 0x1049D, 0x104A0, 0x104A9,
    0x104B0, 0x104D3, 0x104D8, 0x104FB, 0x10500, 0x10527, 0x10530, 0x10563, 0x1056F, 0x1057A,
    0x1057C, 0x1058A, 0x1058C, 0x10592, 0x10594, 0x10595, 0x10597, 0x105A1, 0x105A3, 0x105B1,
    0x105B3, 0x105B9, 0x105BB, 0x105BC, 0x10600, 0x10736, 0x10740, 0x10755, 0x10760, 0x10767,
    0x10780, 0x10785, 0x10787, 0x107B0, 0x107B2, 0x107BA, 0x10800, 0x10805, 0x10808, 0x10808,
    0x1080A, 0x10835, 0x10837, 0x10838, 0x1083C, 0x1083C, 0x1083F, 0x10855, 0x10857, 0x1089E,
    0x108A7, 0x108AF, 0x108E0, 0x108F2, 0x108F4, 0x108F5, 0x108FB, 0x1091B, 0x1091F, 0x10939,
    0x1093F, 0x1093F, 0x10980, 0x109B7, 0x109BC, 0x109CF, 0x109D2, 0x10A03, 0x10A05, 0x10A06,
    0x10A0C, 0x10A13, 0x10A15, 0x10A17, 0x10A19, 0x10A35, 0x10A38, 0x10A3A, 0x10A3F, 0x10A48,
    0x10A50, 0x10A58, 0x10A60, 0x10A9F, 0x10AC0, 0x10AE6, 0x10AEB, 0x10AF6, 0x10B00, 0x10B35,
    0x10B39, 0x10B55, 0x10B58, 0x10B72, 0x10B78, 0x10B91, 0x10B99, 0x10B9C, 0x10BA9, 0x10BAF,
    0x10C00, 0x10C48, 0x10C80, 0x10CB2, 0x10CC0, 0x10CF2, 0x10CFA, 0x10D27, 0x10D30, 0x10D39,
    0x10E60, 0x10E7E, 0x10E80, 0x10EA9, 0x10EAB, 0x10EAD, 0x10EB0, 0x10EB1, 0x10EFD, 0x10F27,
    0x10F30, 0x10F59, 0x10F70, 0x10F89, 0x10FB0, 0x10FCB, 0x10FE0, 0x10FF6, 0x11000, 0x1104D,
    0x11052, 0x11075, 0x1107F, 0x110BC, 0x110BE, 0x110C2, 0x110D0, 0x110E8, 0x110F0, 0x110F9,
    0x11100, 0x11134, 0x11136, 0x11147, 0x11150, 0x11176, 0x11180, 0x111DF, 0x111E1, 0x111F4,
    0x11200, 0x11211, 0x11213, 0x11241, 0x11280, 0x11286, 0x11288, 0x11288, 0x1128A, 0x1128D,
    0x1128F, 0x1129D, 0x1129F, 0x112A9, 0x112B0, 0x112EA, 0x112F0, 0x112F9, 0x11300, 0x11303,
    0x11305, 0x1130C, 0x1130F, 0x11310, 0x11313, 0x11328, 0x1132A, 0x11330, 0x11332, 0x11333,
    0x11335, 0x11339, 0x1133B, 0x11344, 0x11347, 0x11348, 0x1134B, 0x1134D, 0x11350, 0x11350,
    0x11357, 0x11357, 0x1135D, 0x11363, 0x11366, 0x1136C, 0x11370, 0x11374, 0x11400, 0x1145B,
    0x1145D, 0x11461, 0x11480, 0x114C7, 0x114D0, 0x114D9, 0x11580, 0x115B5, 0x115B8, 0x115DD,
    0x11600, 0x11644, 0x11650, 0x11659, 0x11660, 0x1166C, 0x11680, 0x116B9, 0x116C0, 0x116C9,
    0x11700, 0x1171A, 0x1171D, 0x1172B, 0x11730, 0x11746, 0x11800, 0x1183B, 0x118A0, 0x118F2,
    0x118FF, 0x11906, 0x11909, 0x11909, 0x1190C, 0x11913, 0x11915, 0x11916, 0x11918, 0x11935,
    0x11937, 0x11938, 0x1193B, 0x11946, 0x11950, 0x11959, 0x119A0, 0x119A7, 0x119AA, 0x119D7,
    0x119DA, 0x119E4, 0x11A00, 0x11A47, 0x11A50, 0x11AA2, 0x11AB0, 0x11AF8, 0x11B00, 0x11B09,
    0x11C00, 0x11C08, 0x11C0A, 0x11C36, 0x11C38, 0x11C45, 0x11C50, 0x11C6C, 0x11C70, 0x11C8F,
    0x11C92, 0x11CA7, 0x11CA9, 0x11CB6, 0x11D00, 0x11D06, 0x11D08, 0x11D09, 0x11D0B, 0x11D36,
    0x11D3A, 0x11D3A, 0x11D3C, 0x11D3D, 0x11D3F, 0x11D47, 0x11D50, 0x11D59, 0x11D60, 0x11D65,
    0x11D67, 0x11D68, 0x11D6A, 0x11D8E, 0x11D90, 0x11D91, 0x11D93, 0x11D98, 0x11DA0, 0x11DA9,
    0x11EE0, 0x11EF8, 0x11F00, 0x11F10, 0x11F12, 0x11F3A, 0x11F3E, 0x11F59, 0x11FB0, 0x11FB0,
    0x11FC0, 0x11FF1, 0x11FFF, 0x12399, 0x12400, 0x1246E, 0x12470, 0x12474, 0x12480, 0x12543,
    0x12F90, 0x12FF2, 0x13000, 0x1342F, 0x13440, 0x13455, 0x14400, 0x14646, 0x16800, 0x16A38,
    0x16A40, 0x16A5E, 0x16A60, 0x16A69, 0x16A6E, 0x16ABE, 0x16AC0, 0x16AC9, 0x16AD0, 0x16AED,
    0x16AF0, 0x16AF5, 0x16B00, 0x16B45, 0x16B50, 0x16B59, 0x16B5B, 0x16B61, 0x16B63, 0x16B77,
    0x16B7D, 0x16B8F, 0x16E40, 0x16E9A, 0x16F00, 0x16F4A, 0x16F4F, 0x16F87, 0x16F8F, 0x16F9F,
    0x16FE0, 0x16FE4, 0x16FF0, 0x16FF1, 0x17000, 0x187F7, 0x18800, 0x18CD5, 0x18D00, 0x18D08,
    0x1AFF0, 0x1AFF3, 0x1AFF5, 0x1AFFB, 0x1AFFD, 0x1AFFE, 0x1B000, 0x1B122, 0x1B132, 0x1B132,
    0x1B150, 0x1B152, 0x1B155, 0x1B155, 0x1B164, 0x1B167, 0x1B170, 0x1B2FB, 0x1BC00, 0x1BC6A,
    0x1BC70, 0x1BC7C, 0x1BC80, 0x1BC88, 0x1BC90, 0x1BC99, 0x1BC9C, 0x1BC9F, 0x1CF00, 0x1CF2D,
    0x1CF30, 0x1CF46, 0x1CF50, 0x1CFC3, 0x1D000, 0x1D0F5, 0x1D100, 0x1D126, 0x1D129, 0x1D172,
    0x1D17B, 0x1D1EA, 0x1D200, 0x1D245, 0x1D2C0, 0x1D2D3, 0x1D2E0, 0x1D2F3, 0x1D300, 0x1D356,
    0x1D360, 0x1D378, 0x1D400, 0x1D454, 0x1D456, 0x1D49C, 0x1D49E, 0x1D49F, 0x1D4A2, 0x1D4A2,
    0x1D4A5, 0x1D4A6, 0x1D4A9, 0x1D4AC, 0x1D4AE, 0x1D4B9, 0x1D4BB, 0x1D4BB, 0x1D4BD, 0x1D4C3,
    0x1D4C5, 0x1D505, 0x1D507, 0x1D50A, 0x1D50D, 0x1D514, 0x1D516, 0x1D51C, 0x1D51E, 0x1D539,
    0x1D53B, 0x1D53E, 0x1D540, 0x1D544, 0x1D546, 0x1D546, 0x1D54A, 0x1D550, 0x1D552, 0x1D6A5,
    0x1D6A8, 0x1D7CB, 0x1D7CE, 0x1DA8B, 0x1DA9B, 0x1DA9F, 0x1DAA1, 0x1DAAF, 0x1DF00, 0x1DF1E,
    0x1DF25, 0x1DF2A, 0x1E000, 0x1E006, 0x1E008, 0x1E018, 0x1E01B, 0x1E021, 0x1E023, 0x1E024,
    0x1E026, 0x1E02A, 0x1E030, 0x1E06D, 0x1E08F, 0x1E08F, 0x1E100, 0x1E12C, 0x1E130, 0x1E13D,
    0x1E140, 0x1E149, 0x1E14E, 0x1E14F, 0x1E290, 0x1E2AE, 0x1E2C0, 0x1E2F9, 0x1E2FF, 0x1E2FF,
    0x1E4D0, 0x1E4F9, 0x1E7E0, 0x1E7E6, 0x1E7E8, 0x1E7EB, 0x1E7ED, 0x1E7EE, 0x1E7F0, 0x1E7FE,
    0x1E800, 0x1E8C4, 0x1E8C7, 0x1E8D6, 0x1E900, 0x1E94B, 0x1E950, 0x1E959, 0x1E95E, 0x1E95F,
    0x1EC71, 0x1ECB4, 0x1ED01, 0x1ED3D, 0x1EE00, 0x1EE03, 0x1EE05, 0x1EE1F, 0x1EE21, 0x1EE22,
    0x1EE24, 0x1EE24, 0x1EE27, 0x1EE27, 0x1EE29, 0x1EE32, 0x1EE34, 0x1EE37, 0x1EE39, 0x1EE39,
    0x1EE3B, 0x1EE3B, 0x1EE42, 0x1EE42, 0x1EE47, 0x1EE47, 0x1EE49, 0x1EE49, 0x1EE4B, 0x1EE4B,
    0x1EE4D, 0x1EE4F, 0x1EE51, 0x1EE52, 0x1EE54, 0x1EE54, 0x1EE57, 0x1EE57, 0x1EE59, 0x1EE59,
    0x1EE5B, 0x1EE5B, 0x1EE5D, 0x1EE5D, 0x1EE5F, 0x1EE5F, 0x1EE61, 0x1EE62, 0x1EE64, 0x1EE64,
    0x1EE67, 0x1EE6A, 0x1EE6C, 0x1EE72, 0x1EE74, 0x1EE77, 0x1EE79, 0x1EE7C, 0x1EE7E, 0x1EE7E,
    0x1EE80, 0x1EE89, 0x1EE8B, 0x1EE9B, 0x1EEA1, 0x1EEA3, 0x1EEA5, 0x1EEA9, 0x1EEAB, 0x1EEBB,
    0x1EEF0, 0x1EEF1, 0x1F000, 0x1F02B, 0x1F030, 0x1F093, 0x1F0A0, 0x1F0AE, 0x1F0B1, 0x1F0BF,
    0x1F0C1, 0x1F0CF, 0x1F0D1, 0x1F0F5, 0x1F100, 0x1F1AD, 0x1F1E6, 0x1F202, 0x1F210, 0x1F23B,
    0x1F240, 0x1F248, 0x1F250, 0x1F251, 0x1F260, 0x1F265, 0x1F300, 0x1F6D7, 0x1F6DC, 0x1F6EC,
    0x1F6F0, 0x1F6FC, 0x1F700, 0x1F776, 0x1F77B, 0x1F7D9, 0x1F7E0, 0x1F7EB, 0x1F7F0, 0x1F7F0,
    0x1F800, 0x1F80B, 0x1F810, 0x1F847, 0x1F850, 0x1F859, 0x1F860, 0x1F887, 0x1F890, 0x1F8AD,
    0x1F8B0, 0x1F8B1, 0x1F900, 0x1FA53, 0x1FA60, 0x1FA6D, 0x1FA70, 0x1FA7C, 0x1FA80, 0x1FA88,
    0x1FA90, 0x1FABD, 0x1FABF, 0x1FAC5, 0x1FACE, 0x1FADB, 0x1FAE0, 0x1FAE8, 0x1FAF0, 0x1FAF8,
    0x1FB00, 0x1FB92, 0x1FB94, 0x1FBCA, 0x1FBF0, 0x1FBF9, 0x20000, 0x2A6DF, 0x2A700, 0x2B739,
    0x2B740, 0x2B81D, 0x2B820, 0x2CEA1, 0x2CEB0, 0x2EBE0, 0x2F800, 0x2FA1D, 0x30000, 0x3134A,
    0x31350, 0x323AF, 0xE0100, 0xE01EF,
};
// clang-format on

bool isPrint(char32_t r) {
  // The table starts at U+0100, so Latin-1 is decided here. The no-break space U+00A0 and the soft
  // hyphen U+00AD count as not printable.
  if (r <= 0xFF) return (r >= 0x20 && r <= 0x7E) || (r >= 0xA1 && r != 0xAD);
  // Binary search over pairs for the first range whose end is not below r, which needs the table
  // sorted and free of overlaps. For U+0378 the first range ends at 0377, so the search stops at
  // 037A to 037F, whose start is above r, and the answer is false.
  std::size_t lo = 0;
  std::size_t hi = std::size(kPrintRanges) / 2;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (kPrintRanges[2 * mid + 1] < r) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // A code point beyond the last range leaves lo equal to the number of pairs, so the bound has to
  // be tested before the table is read.
  return lo < std::size(kPrintRanges) / 2 && kPrintRanges[2 * lo] <= r;
}

// Takes 64 bits so that a negative integer, converted to unsigned by the caller, is a huge value
// and is refused here instead of being cut down to some valid code point.
constexpr bool isValidRune(std::uint64_t r) {
  return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF);
}

// One rune of `s` at `i`: invalid UTF-8 is U+FFFD covering one byte.
utf8::Decoded runeAt(std::string_view s, std::size_t i) {
  // Needs i below s.size(). ASCII bytes skip the decoder, as they stand for themselves.
  const auto c = static_cast<unsigned char>(s[i]);
  return c < 0x80 ? utf8::Decoded{c, 1} : utf8::DecodeAt(s, i);
}

// Counts what padding treats as one position: a whole UTF-8 sequence is one, and so is a byte that
// is not valid UTF-8.
std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += runeAt(s, i).len) ++n;
  return n;
}

// Surrogates and values past U+10FFFF become U+FFFD, so invalid code points are not handed to the
// encoder.
void appendRune(char32_t r, std::string& out) {
  utf8::Append(isValidRune(r) ? r : utf8::kReplacement, out);
}

// Writes exactly `digits` digits from the highest down, with leading zeros: 0xE9 with four digits
// shifts by 12, 8, 4 and 0 and gives 00e9. Higher digits that do not fit are dropped, so the
// caller picks a count that is wide enough.
void appendHex(std::uint32_t v, int digits, std::string& out) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kLowerDigits[(v >> shift) & 0xF];
  }
}

// ---- Quoting, as Go's strconv.Quote, QuoteToASCII, QuoteRune and CanBackquote ----

void appendEscapedRune(char32_t r, char quote, bool asciiOnly, std::string& out) {
  // Just the quote in use is escaped: an apostrophe inside a double-quoted string stays bare, and
  // a double quote inside a quoted rune does too.
  if (r == static_cast<unsigned char>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (asciiOnly ? r < 0x80 && isPrint(r) : isPrint(r)) {
    utf8::Append(r, out);
    return;
  }
  // The C escapes: each letter after the character it stands for.
  static constexpr std::string_view kCEscapes = "\aa\bb\ff\nn\rr\tt\vv";
  // Steps by two, since even positions hold the control character and odd ones its letter. A
  // newline matches at an even position and is written as a backslash and n.
  for (std::size_t k = 0; k < kCEscapes.size(); k += 2) {
    if (r == static_cast<unsigned char>(kCEscapes[k])) {
      out += '\\';
      out += kCEscapes[k + 1];
      return;
    }
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(r, 2, out);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(r, 4, out);
  } else {
    out += "\\U";
    appendHex(r, 8, out);
  }
}

void appendQuoted(std::string_view s, bool asciiOnly, std::string& out) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Decoded d = runeAt(s, i);
    // A real U+FFFD in the text takes three bytes, so a length of one tells a broken byte apart
    // from it. The broken byte is written by its own value, FF as \xff, so that the quoted form
    // keeps it.
    if (d.len == 1 && d.cp == utf8::kReplacement) {  // a byte that is not UTF-8
      out += "\\x";
      appendHex(static_cast<unsigned char>(s[i]), 2, out);
    } else {
      appendEscapedRune(d.cp, '"', asciiOnly, out);
    }
    i += d.len;
  }
  out += '"';
}

void appendQuotedRune(std::uint64_t c, bool asciiOnly, std::string& out) {
  out += '\'';
  // The range check runs on all 64 bits before the cast; casting first could turn a large integer
  // into a valid character.
  appendEscapedRune(isValidRune(c) ? static_cast<char32_t>(c) : utf8::kReplacement, '\'', asciiOnly,
                    out);
  out += '\'';
}

// True when s can stand between backquotes unchanged. A Go raw string has no escapes, so a
// backquote, a control character other than tab, or a broken byte rules it out.
bool canBackquote(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Decoded d = runeAt(s, i);
    i += d.len;
    // Longer sequences were decoded as valid, so the byte order mark is the one multi-byte
    // character refused. A properly encoded U+FFFD is accepted here and does not reach the test
    // for broken bytes below.
    if (d.len > 1) {
      if (d.cp == 0xFEFF) return false;  // invisible
      continue;
    }
    if (d.cp == utf8::kReplacement || (d.cp < ' ' && d.cp != '\t') || d.cp == '`' || d.cp == 0x7F) {
      return false;
    }
  }
  return true;
}

// ---- Floating point, as Go's strconv.AppendFloat ----

// A double's exact decimal value has at most 767 significant digits and 1074 fraction digits;
// asking for more would only add zeros, which the formatting writes itself.
constexpr int kMaxSignificant = 800;
constexpr int kMaxFraction = 1100;

// Decimal digits d[0, nd) with the point dp digits after their start, as strconv holds a number
// on its way to text: no leading or trailing zeros, and zero as no digits at all.
struct Digits {
  // Not initialised: only the first nd entries may be read.
  std::array<char, 309 + kMaxFraction> d;  // room for the largest double's integer digits too
  int nd = 0;
  // The number is 0.ddd times ten to the power dp. So 123.45 is the digits 12345 with dp 3, 1500
  // is 15 with dp 4, and 0.05 is the digit 5 with dp -1.
  int dp = 0;
};

// Reads std::to_chars' output for a non-negative number.
void parseDigits(std::string_view text, Digits& out) {
  out.nd = 0;
  out.dp = 0;
  bool fraction = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    const char c = text[i];
    if (c == '.') {
      fraction = true;
    } else if (out.nd == 0 && c == '0') {
      // Leading zeros are not stored. Those before the point mean nothing, but each one after it
      // moves the first digit a place further from the point, so 0.05 counts down once.
      if (fraction) --out.dp;
    } else {
      // The digits before the point are counted in dp, so in 1.5e+01 the digits 15 get dp 1, and
      // the exponent then raises it to 2, which reads as 15.
      out.d[static_cast<std::size_t>(out.nd++)] = c;
      if (!fraction) ++out.dp;
    }
  }
  if (i < text.size()) {
    int exponent = 0;
    const char* first = text.data() + i + 1;
    // std::from_chars reads a minus sign but does not accept a plus, so the plus is stepped over;
    // otherwise the exponent would stay 0.
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
    out.dp += exponent;
  }
  while (out.nd > 0 && out.d[static_cast<std::size_t>(out.nd - 1)] == '0') --out.nd;
  // Zero has one form. Text such as 0.000 would otherwise leave dp at -3, and the choice of form
  // for %g depends on dp.
  if (out.nd == 0) out.dp = 0;
}

// The shortest digits that read back as x.
void shortestDigits(double x, Digits& out) {
  // A double needs at most 17 shortest digits, and with the point and an exponent such as e-308
  // that is 23 characters, so the conversion fits.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  parseDigits(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), out);
}

// x rounded to n >= 1 significant digits.
void significantDigits(double x, int n, Digits& out) {
  // The extra 16 bytes are for the point and the exponent.
  char buf[kMaxSignificant + 16];
  // In scientific form std::to_chars counts the digits after the point, one fewer than the
  // significant digits. A larger n than the cap loses nothing: the digits past it are zeros, which
  // the append functions fill in from the precision.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                               std::min(n, kMaxSignificant) - 1);
  parseDigits(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), out);
}

// x rounded to `prec` digits after the point.
void fractionDigits(double x, int prec, Digits& out) {
  // Room for 309 integer digits, the point and the capped fraction, 1410 characters at the
  // largest.
  char buf[kMaxFraction + 330];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed,
                               std::min(prec, kMaxFraction));
  parseDigits(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), out);
}

// ±dd: the sign and at least two digits.
void appendExponent(int exp, std::string& out) {
  // The sign is written even for zero, and a single digit gets a leading 0: 6 gives +06, -7 gives
  // -07, and 123 gives +123.
  out += exp < 0 ? '-' : '+';
  exp = std::abs(exp);
  if (exp < 10) out += '0';
  char buf[8];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, exp).ptr);
}

// -d.dddde±dd
void appendE(bool neg, const Digits& d, int prec, char e, std::string& out) {
  // Expects digits already rounded to prec + 1 places; from here on they are just copied and
  // filled up. The sign comes separately because the digits hold the absolute value, so negative
  // zero keeps its minus.
  if (neg) out += '-';
  out += d.nd != 0 ? d.d[0] : '0';
  if (prec > 0) {
    out += '.';
    // Trailing zeros were trimmed from the digits, so there may be fewer than asked for. For 1500
    // at precision 3 the digits are 15: m is 2, the 5 is copied and two zeros follow, giving
    // 1.500e+03.
    const int m = std::min(d.nd, prec + 1);
    if (m > 1) out.append(d.d.data() + 1, static_cast<std::size_t>(m - 1));
    // Zero has no digits, but its leading 0 has been written, so at least one counts as done: at
    // precision 2 this adds two zeros and the result is 0.00e+00.
    out.append(static_cast<std::size_t>(prec + 1 - std::max(m, 1)), '0');
  }
  out += e;
  // The point stands before the first digit in Digits and after it in this form, hence dp - 1.
  // Zero would come out as -1 and is set to 0 instead.
  appendExponent(d.nd == 0 ? 0 : d.dp - 1, out);
}

// -ddddddd.ddddd
void appendF(bool neg, const Digits& d, int prec, std::string& out) {
  if (neg) out += '-';
  if (d.dp > 0) {
    // Digits may run out before the point is reached: 1500 holds 15 with dp 4, so both digits are
    // copied and two zeros follow.
    const int m = std::min(d.nd, d.dp);
    out.append(d.d.data(), static_cast<std::size_t>(m));
    out.append(static_cast<std::size_t>(d.dp - m), '0');
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; ++i) {
      // Position in the digits of the i-th fraction digit. It is negative for the zeros directly
      // after the point: 0.05 has dp -1, so the positions -1 and 0 give 0 and then 5.
      const int j = d.dp + i;
      out += j >= 0 && j < d.nd ? d.d[static_cast<std::size_t>(j)] : '0';
    }
  }
}

// A finite double split up: its absolute value is mant times two to the power exp - 52.
struct FloatBits {
  bool neg;
  std::uint64_t mant;  // with the implicit leading bit
  int exp;             // of the leading bit
};
constexpr int kMantBits = 52;

FloatBits floatBits(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  FloatBits f{bits >> 63 != 0, bits & ((std::uint64_t{1} << kMantBits) - 1),
              static_cast<int>((bits >> kMantBits) & 0x7FF)};
  // A zero exponent field means a subnormal or zero: there is no implicit bit, and the scale is
  // that of the smallest normal numbers, whose field is 1.
  if (f.exp == 0) {
    ++f.exp;  // subnormal
  } else {
    f.mant |= std::uint64_t{1} << kMantBits;
  }
  // Removes the bias with which the format stores its exponent.
  f.exp -= 1023;
  return f;
}

// -ddddp±ddd: the mantissa as an integer and a binary exponent.
void appendBinaryFloat(double v, std::string& out) {
  const FloatBits f = floatBits(v);
  if (f.neg) out += '-';
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, f.mant).ptr);
  out += 'p';
  // The mantissa is printed as a whole number, so the exponent drops by its 52 fraction bits: 1.0
  // prints as 4503599627370496p-52. std::to_chars writes the minus itself, so only a plus has to
  // be added.
  const int exp = f.exp - kMantBits;
  if (exp >= 0) out += '+';
  out.append(buf, std::to_chars(buf, buf + sizeof buf, exp).ptr);
}

// -0x1.yyyyp±dd, rounded to `prec` hexadecimal digits (to even) unless prec < 0.
void appendHexFloat(double v, int prec, char x, std::string& out) {
  const FloatBits f = floatBits(v);
  std::uint64_t mant = f.mant;
  // Zero goes through the subnormal path and arrives with exponent -1022; it should print as
  // 0x0p+00.
  int exp = mant == 0 ? 0 : f.exp;
  constexpr std::uint64_t kLead = std::uint64_t{1} << 60;
  // Moves the leading bit to bit 60. The 60 bits below it are 15 hexadecimal digits, and the free
  // bits above it take the carry from rounding.
  mant <<= 60 - kMantBits;
  // Normalises subnormals so that the digit before the point is 1 and the exponent matches. Zero
  // has no bit to find and must not enter the loop.
  while (mant != 0 && (mant & kLead) == 0) {
    mant <<= 1;
    --exp;
  }
  // From 15 digits on there is nothing to round, as the 52 fraction bits fill 13 digits at most.
  if (prec >= 0 && prec < 15) {
    const auto shift = static_cast<unsigned>(prec * 4);
    // The bits to be dropped, scaled so that kLead / 2 is exactly half a unit of the last digit
    // kept.
    const std::uint64_t extra = (mant << shift) & (kLead - 1);
    mant >>= 60 - shift;
    // Adding in the low bit of the kept part settles ties: exactly half exceeds the limit just
    // when that bit is 1. With 1.5 and precision 0, the kept part is 1 and the rest is half, so it
    // rounds to 2; the carry below turns that into 0x1p+01.
    if ((extra | (mant & 1)) > kLead / 2) ++mant;
    mant <<= 60 - shift;
    if ((mant & (kLead << 1)) != 0) {  // carried into a new leading digit
      mant >>= 1;
      ++exp;
    }
  }
  const std::string_view hex = x == 'X' ? kUpperDigits : kLowerDigits;
  if (f.neg) out += '-';
  out += '0';
  out += x;
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  // Pushes the leading bit out at the top, which puts the next hexadecimal digit in bits 60 to 63,
  // where both loops read it.
  mant <<= 4;
  // Without a precision the digits stop when the remaining bits are all zero, so 1.0 gets no point
  // at all.
  if (prec < 0 && mant != 0) {
    out += '.';
    for (; mant != 0; mant <<= 4) out += hex[(mant >> 60) & 15];
  } else if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; ++i, mant <<= 4) out += hex[(mant >> 60) & 15];
  }
  out += x == 'X' ? 'P' : 'p';
  appendExponent(exp, out);
}

// As strconv.AppendFloat(out, v, fmt, prec, 64); for %g and %x, prec < 0 asks for the shortest
// digits.
void appendFloat(double v, char fmt, int prec, std::string& out) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    // Positive infinity carries its sign too, which fmtFloat expects when it looks at the first
    // two characters.
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (fmt == 'b') {
    appendBinaryFloat(v, out);
    return;
  }
  if (fmt == 'x' || fmt == 'X') {
    appendHexFloat(v, prec, fmt, out);
    return;
  }
  // A comparison with zero would miss negative zero; the sign bit does not. The digits are then
  // made from the absolute value, since parseDigits knows no sign.
  const bool neg = std::signbit(v);
  const double x = std::fabs(v);
  Digits d;
  if (fmt == 'e' || fmt == 'E') {
    // One digit stands before the point, so precision 6 means seven significant digits. The
    // precision is at least 0 here, because fmtFloat is given 6 as the default for these verbs.
    significantDigits(x, prec + 1, d);
    appendE(neg, d, prec, fmt, out);
    return;
  }
  if (fmt == 'f') {
    fractionDigits(x, prec, d);
    appendF(neg, d, prec, out);
    return;
  }
  // 'g', 'G'
  const bool shortest = prec < 0;
  if (shortest) {
    shortestDigits(x, d);
    prec = d.nd;
  } else {
    // A precision of 0 is taken as one significant digit, the least that significantDigits
    // accepts.
    prec = std::max(prec, 1);
    significantDigits(x, prec, d);
  }
  // The exponent form when the exponent is below -4 or at least the precision (6 for the
  // shortest digits), its trailing zeros trimmed.
  int eprec = prec;
  if (eprec > d.nd && d.nd >= d.dp) eprec = d.nd;
  // With the shortest digits the digit count says nothing about size, so a fixed limit decides:
  // 100000 has exponent 5 and stays 100000, while 1000000 has exponent 6 and becomes 1e+06. At the
  // low end 0.0001 stays as it is and 0.00001 becomes 1e-05.
  if (shortest) eprec = 6;
  const int exp = d.dp - 1;
  if (exp < -4 || exp >= eprec) {
    appendE(neg, d, std::min(prec, d.nd) - 1, fmt == 'g' ? 'e' : 'E', out);
    return;
  }
  // Keeps just the digits that exist after the point: 2.5 under %.4g has two digits and dp 1, so
  // one fraction digit is written and no zeros follow. Whole numbers such as 100000 give a
  // negative count, which is raised to 0.
  appendF(neg, d, std::max((prec > d.dp ? d.nd : prec) - d.dp, 0), out);
}

// ---- Values as Go's fmt prints them ----

constexpr bool isStringKind(Kind k) { return k == Kind::kText || k == Kind::kMarkup; }

// Go's name for the type of a template value: data and literals are int, float64, string and
// so on; a record is an anonymous struct of its fields.
void appendTypeName(const Value& v, std::string& out) {
  // By kind, in the order of Value::Kind, up to records; nil is an empty interface's.
  static constexpr std::string_view kNames[] = {
      "interface {}",           "bool",      "int",        "float64",      "string",
      "template.HTML",          "time.Time", "time.Month", "time.Weekday", "[]interface {}",
      "map[string]interface {}"};
  // The names are found by the numeric value of the kind, so a kind added before kRecord must get
  // its name at the same place; this catches a missing entry, though not a wrong order.
  static_assert(std::size(kNames) == static_cast<std::size_t>(Kind::kRecord));
  if (v.kind() != Kind::kRecord) {
    out += kNames[static_cast<std::size_t>(v.kind())];
    return;
  }
  const auto& fields = v.AsRecord().fields();
  if (fields.empty()) {
    out += "struct {}";
    return;
  }
  // The names and types of the fields are written in their order, with nested records spelled out
  // by recursion: struct { Name string; Age int }.
  out += "struct {";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += i == 0 ? " " : "; ";
    out += fields[i].first;
    out += ' ';
    appendTypeName(fields[i].second, out);
  }
  out += " }";
}

// As Go's Time.GoString: time.Date(2024, time.February, 29, 12, 0, 0, 0, time.UTC); a time at
// another offset is in a zone without a name.
void appendTimeGoString(const Time& t, std::string& out) {
  using namespace std::chrono;
  // Adding the offset gives the wall-clock time, which is what the printed date and clock are read
  // from.
  const auto local = t.instant + t.offset;
  // Rounds towards the earlier day, not towards zero, so a time before 1970 still gets a clock
  // value that is not negative.
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> hms{local - day};
  const long long dayAndClock[] = {static_cast<unsigned>(ymd.day()), hms.hours().count(),
                                   hms.minutes().count(), hms.seconds().count(),
                                   hms.subseconds().count()};
  char buf[24];
  out += "time.Date(";
  out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<int>(ymd.year())).ptr);
  out += ", time.";
  out += detail::MonthName(Month{static_cast<int>(static_cast<unsigned>(ymd.month()))});
  for (const long long n : dayAndClock) {
    out += ", ";
    out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
  }
  out += t.offset.count() == 0 ? ", time.UTC)" : ", time.Location(\"\"))";
}

// What one directive asks for, from its flags to its width and precision. Printf makes wid and
// prec non-negative before a value is printed, and the present fields tell an explicit 0 from none
// given.
struct Flags {
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  bool plusV = false;   // %+v: record field names
  bool sharpV = false;  // %#v: Go syntax
  bool widPresent = false;
  bool precPresent = false;
  int wid = 0;
  int prec = 0;
};

// Go's fmt printer (its pp and fmt types) over template values.
class Printer {
 public:
  // Keeps a reference and appends to what is already there, so the string must outlive the
  // printer.
  explicit Printer(std::string& out) : out_(out) {}

  void Printf(std::string_view format, std::span<const Value> args);
  void PrintArg(const Value& v, char32_t verb);

 private:
  // Padding to the width, zeros on the left when `zeros` (Go's zero flag, never on the right).
  void writePadding(int n, bool zeros) {
    // A count of zero or less writes nothing, so callers can pass width minus length unchecked.
    if (n > 0) out_.append(static_cast<std::size_t>(n), zeros && !f_.minus ? '0' : ' ');
  }
  void pad(std::string_view s, bool zeros) {
    if (!f_.widPresent || f_.wid == 0) {
      out_ += s;
      return;
    }
    // The width counts runes, not bytes, so a two-byte letter takes up one position.
    const int width = f_.wid - static_cast<int>(runeCount(s));
    if (!f_.minus) writePadding(width, zeros);
    out_ += s;
    if (f_.minus) writePadding(width, zeros);
  }
  void pad(std::string_view s) { pad(s, f_.zero); }

  std::string_view truncate(std::string_view s) const {
    if (!f_.precPresent) return s;
    // Precision counts runes and cuts between them: 2 on héllo keeps hé, which is three bytes. The
    // result is a view into s and is valid only as long as s is.
    int n = f_.prec;
    for (std::size_t i = 0; i < s.size(); i += runeAt(s, i).len) {
      if (--n < 0) return s.substr(0, i);
    }
    return s;
  }

  void fmtInteger(std::int64_t v, int base, char32_t verb, std::string_view digits);
  void fmtUnicode(std::uint64_t u);
  void fmtC(std::uint64_t c);
  void fmtQc(std::uint64_t c);
  void fmtFloat(double v, char verb, int prec);
  void fmtS(std::string_view s) { pad(truncate(s)); }
  void fmtSx(std::string_view s, std::string_view digits);
  void fmtQ(std::string_view s);

  template <class PrintAsV>
  void badVerb(char32_t verb, std::string_view typeName, PrintAsV printAsV);
  void badVerb(char32_t verb, const Value& v);

  void printValue(const Value& v, char32_t verb, bool nested);
  void printBool(const Value& v, char32_t verb);
  void printInteger(const Value& v, std::int64_t i, char32_t verb);
  void printFloat(const Value& v, char32_t verb);
  void printString(std::string_view s, char32_t verb, std::string_view typeName);
  void printTime(const Value& v, char32_t verb);
  void printList(const Value& v, char32_t verb);
  void printMap(const Value& v, char32_t verb);
  void printRecord(const Value& v, char32_t verb);

  std::string& out_;
  Flags f_;
  bool erroring_ = false;  // inside %!verb(type=value): values print without their String method
};

void Printer::fmtInteger(std::int64_t v, int base, char32_t verb, std::string_view digits) {
  // Shortcut for the common case. It may ignore the other flags: sharp means nothing in base 10,
  // and zero and minus have no effect without a width.
  if (base == 10 && !f_.widPresent && !f_.precPresent && !f_.plus && !f_.space) {  // plain %d
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    return;
  }
  const bool negative = v < 0;
  // The sign is removed in unsigned arithmetic, since the smallest 64-bit integer has no positive
  // counterpart as a signed value.
  std::uint64_t u = static_cast<std::uint64_t>(v);
  if (negative) u = -u;
  // Leading zeros come from a precision or, without one, from the zero flag and the width.
  int prec = 0;
  if (f_.precPresent) {
    prec = f_.prec;
    if (prec == 0 && u == 0) {  // prints nothing but the padding
      if (f_.widPresent) writePadding(f_.wid, false);
      return;
    }
  } else if (f_.zero && !f_.minus && f_.widPresent) {
    prec = f_.wid;
    // The sign takes one of the places: for -42 under %05d the precision is 4, so two zeros are
    // added and -0042 is five characters wide.
    if (negative || f_.plus || f_.space) --prec;
  }
  // The largest magnitude, two to the power 63, has 64 binary digits, which is what the buffer
  // holds.
  char buf[64];
  char* const end = buf + sizeof buf;
  char* p = end;
  // Digits come out lowest first, so the buffer is filled from its end. The body runs at least
  // once, which gives zero its one digit.
  do {
    *--p = digits[u % static_cast<unsigned>(base)];
    u /= static_cast<unsigned>(base);
  } while (u != 0);
  const auto ndigits = static_cast<int>(end - p);
  std::string num;
  if (negative) {
    num += '-';
  } else if (f_.plus) {
    num += '+';
  } else if (f_.space) {
    num += ' ';
  }
  if (verb == 'O') num += "0o";
  if (f_.sharp) {
    if (base == 2) {
      num += "0b";
    } else if (base == 8 && *p != '0' && prec <= ndigits) {
      num += '0';
    } else if (base == 16) {
      // The prefix is not taken off a zero-filled width: 255 under %#06x has six digits after it
      // and prints 0x0000ff.
      num += '0';
      num += digits[16];
    }
  }
  if (prec > ndigits) num.append(static_cast<std::size_t>(prec - ndigits), '0');
  num.append(p, end);
  // Zeros were already placed between the sign or prefix and the digits, so anything still lacking
  // is filled with spaces; zeros here would end up in front of the sign.
  pad(num, false);
}

void Printer::fmtUnicode(std::uint64_t u) {
  const std::uint64_t value = u;
  // At least four digits. The count goes down with each one written, and what is left over becomes
  // leading zeros: E9 leaves two, giving U+00E9.
  int prec = f_.precPresent && f_.prec > 4 ? f_.prec : 4;
  char buf[16];
  char* const end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = kUpperDigits[u & 0xF];
    u >>= 4;
    --prec;
  } while (u != 0);
  std::string num = "U+";
  if (prec > 0) num.append(static_cast<std::size_t>(prec), '0');
  num.append(p, end);
  // The sharp flag adds the character itself, as in U+00E9 'é', if it can be shown. The upper
  // bound is checked before the cast to 32 bits.
  if (f_.sharp && value <= kMaxRune && isPrint(static_cast<char32_t>(value))) {
    num += " '";
    utf8::Append(static_cast<char32_t>(value), num);
    num += '\'';
  }
  pad(num, false);
}

void Printer::fmtC(std::uint64_t c) {
  std::string s;
  // A negative integer arrives here as a huge unsigned value. It has to be replaced before the
  // cast, which would otherwise keep just its low 32 bits.
  appendRune(c > kMaxRune ? utf8::kReplacement : static_cast<char32_t>(c), s);
  pad(s);
}

void Printer::fmtQc(std::uint64_t c) {
  std::string s;
  appendQuotedRune(c, f_.plus, s);
  pad(s);
}

void Printer::fmtFloat(double v, char verb, int prec) {
  if (f_.precPresent) prec = f_.prec;
  // Starts with a plus so that position 0 holds a sign in every case. If appendFloat wrote a sign
  // of its own, the next step drops this one, and the code below can rely on the layout.
  std::string num = "+";
  appendFloat(v, verb, prec, num);
  if (num[1] == '-' || num[1] == '+') num.erase(0, 1);
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  if (num[1] == 'I' || num[1] == 'N') {  // no zero padding for infinities and NaN
    // NaN has no sign, so the plus goes unless a flag asked for one. Infinity keeps it: +Inf is
    // printed with its plus even without the flag.
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    pad(num, false);
    return;
  }
  // The sharp flag keeps the decimal point and, for %g and %x, the trailing zeros.
  if (f_.sharp && verb != 'b') {
    int digits = 0;
    // How many significant digits the result should show. The loop counts down the ones present,
    // and the remainder is added as zeros: 2.5 under %#g starts at 6, uses two, and becomes
    // 2.50000.
    if (verb == 'g' || verb == 'G' || verb == 'x') digits = prec == -1 ? 6 : prec;
    std::string tail;  // the exponent
    bool hasPoint = false;
    bool sawNonzero = false;
    for (std::size_t i = 1; i < num.size(); ++i) {
      const char c = num[i];
      if (c == '.') {
        // In hexadecimal output e is a digit, so there only p can start the exponent.
        hasPoint = true;
      } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
        tail = num.substr(i);
        // Cutting the text at i also ends the loop, as the size is now i. The exponent goes back
        // on after the zeros.
        num.resize(i);
      } else {
        // Zeros ahead of the first nonzero digit are not significant and do not use up the count.
        sawNonzero = sawNonzero || c != '0';
        if (sawNonzero) --digits;
      }
    }
    if (!hasPoint) {
      // Zero has no nonzero digit to count, so its own digit is taken off here: %#g prints
      // 0.00000, with five zeros after the point.
      if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 counts once
      num += '.';
    }
    if (digits > 0) num.append(static_cast<std::size_t>(digits), '0');
    num += tail;
  }
  if (f_.plus || num[0] != '+') {
    // With zeros to the left the sign comes before them.
    if (f_.zero && !f_.minus && f_.widPresent && f_.wid > static_cast<int>(num.size())) {
      out_ += num[0];
      writePadding(f_.wid - static_cast<int>(num.size()), true);
      out_.append(num, 1);
      return;
    }
    pad(num);
    return;
  }
  // The plus was just the placeholder from the start and nobody asked for it, so it is left out
  // before the width is applied.
  pad(std::string_view(num).substr(1));
}

void Printer::fmtSx(std::string_view s, std::string_view digits) {
  // Works on bytes, so unlike in truncate the precision limits the number of bytes and may cut
  // through a character.
  std::size_t length = s.size();
  if (f_.precPresent && static_cast<std::size_t>(std::max(f_.prec, 0)) < length) {
    length = static_cast<std::size_t>(f_.prec);
  }
  if (length == 0) {
    if (f_.widPresent) writePadding(f_.wid, f_.zero);
    return;
  }
  // Two digits a byte, with the space flag separated by spaces and each with its own 0x under
  // the sharp flag, without it one 0x in front.
  auto width = static_cast<int>(2 * length);
  // The length is worked out in advance because the digits go straight to the output, with left
  // padding before them. For the two bytes of hi: 6869 is 4, with space 68 69 is 5, with sharp
  // 0x6869 is 6, and with both 0x68 0x69 is 9.
  if (f_.space) {
    if (f_.sharp) width *= 2;
    width += static_cast<int>(length) - 1;
  } else if (f_.sharp) {
    width += 2;
  }
  if (f_.widPresent && f_.wid > width && !f_.minus) writePadding(f_.wid - width, f_.zero);
  if (f_.sharp && !f_.space) {
    out_ += '0';
    out_ += digits[16];
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (f_.space) {
      if (i > 0) out_ += ' ';
      if (f_.sharp) {
        out_ += '0';
        out_ += digits[16];
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    out_ += digits[c >> 4];
    out_ += digits[c & 0xF];
  }
  if (f_.widPresent && f_.wid > width && f_.minus) writePadding(f_.wid - width, false);
}

void Printer::fmtQ(std::string_view s) {
  // Cut before quoting, so that the precision counts runes of the text and the closing quote and
  // the escapes stay whole.
  s = truncate(s);
  std::string quoted;
  if (f_.sharp && canBackquote(s)) {
    quoted += '`';
    quoted += s;
    quoted += '`';
  } else {
    appendQuoted(s, f_.plus, quoted);
  }
  pad(quoted);
}

// %!verb(type=value), the value printed as %v would print it, without String methods.
template <class PrintAsV>
void Printer::badVerb(char32_t verb, std::string_view typeName, PrintAsV printAsV) {
  // Set while the value is printed and cleared afterwards. printTime and the month and weekday
  // case of printValue read it. The flags stay in force, so a width still applies to the value
  // inside the brackets.
  erroring_ = true;
  out_ += "%!";
  appendRune(verb, out_);
  out_ += '(';
  out_ += typeName;
  out_ += '=';
  printAsV();
  out_ += ')';
  erroring_ = false;
}

void Printer::badVerb(char32_t verb, const Value& v) {
  // Nil has no type to name, so it gets a shorter note, such as %!d(<nil>).
  if (v.IsNull()) {
    out_ += "%!";
    appendRune(verb, out_);
    out_ += "(<nil>)";
    return;
  }
  std::string typeName;
  appendTypeName(v, typeName);
  // Cannot come back here: each kind accepts the verb v, so the value inside the brackets prints
  // normally.
  badVerb(verb, typeName, [&] { PrintArg(v, 'v'); });
}

void Printer::printBool(const Value& v, char32_t verb) {
  if (verb == 't' || verb == 'v') {
    pad(v.AsBool() ? "true" : "false");
  } else {
    badVerb(verb, v);
  }
}

void Printer::printInteger(const Value& v, std::int64_t i, char32_t verb) {
  // Negative numbers turn into values far above U+10FFFF, which the character verbs print as
  // U+FFFD. The U verb shows all 64 bits instead.
  const auto u = static_cast<std::uint64_t>(i);
  switch (verb) {
    case 'v':
    case 'd':
      fmtInteger(i, 10, verb, kLowerDigits);
      return;
    case 'b':
      fmtInteger(i, 2, verb, kLowerDigits);
      return;
    case 'o':
    case 'O':
      fmtInteger(i, 8, verb, kLowerDigits);
      return;
    case 'x':
      fmtInteger(i, 16, verb, kLowerDigits);
      return;
    case 'X':
      fmtInteger(i, 16, verb, kUpperDigits);
      return;
    case 'c':
      fmtC(u);
      return;
    case 'q':
      fmtQc(u);
      return;
    case 'U':
      fmtUnicode(u);
      return;
    default:
      badVerb(verb, v);
  }
}

void Printer::printFloat(const Value& v, char32_t verb) {
  switch (verb) {
    case 'v':
      // The last argument is a default, replaced in fmtFloat by a precision from the format. A
      // value of -1 asks for the shortest digits that read back as the same number.
      fmtFloat(v.AsFloat(), 'g', -1);
      return;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X':
      fmtFloat(v.AsFloat(), static_cast<char>(verb), -1);
      return;
    case 'f':
    case 'e':
    case 'E':
      fmtFloat(v.AsFloat(), static_cast<char>(verb), 6);
      return;
    case 'F':
      fmtFloat(v.AsFloat(), 'f', 6);
      return;
    default:
      badVerb(verb, v);
  }
}

// The type name is used only in the note for an unsuitable verb. It is passed in because markup,
// times and months also print as texts.
void Printer::printString(std::string_view s, char32_t verb, std::string_view typeName) {
  switch (verb) {
    case 'v':
      if (f_.sharpV) {
        fmtQ(s);
      } else {
        fmtS(s);
      }
      return;
    case 's':
      fmtS(s);
      return;
    case 'x':
      fmtSx(s, kLowerDigits);
      return;
    case 'X':
      fmtSx(s, kUpperDigits);
      return;
    case 'q':
      fmtQ(s);
      return;
    default:
      badVerb(verb, typeName, [&] { printString(s, 'v', typeName); });
  }
}

constexpr bool isStringerVerb(char32_t verb) {
  return verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q';
}

// Go prints a time.Time through its String method for the verbs that take a text and through
// GoString for %#v. For other verbs Go would print the struct's internal fields; this prints
// %!d(time.Time=2006-01-02 15:04:05 +0000 UTC) instead.
void Printer::printTime(const Value& v, char32_t verb) {
  std::string text;
  // Inside a %! note the readable form is wanted even under the sharp flag, hence the second
  // condition.
  if (f_.sharpV && !erroring_) {
    appendTimeGoString(v.AsTime(), text);
    fmtS(text);
    return;
  }
  if (!erroring_ && !isStringerVerb(verb)) {
    badVerb(verb, v);
    return;
  }
  detail::AppendTimeString(v.AsTime(), text);
  // Goes around printString, which under %#v would put the text in quotes.
  if (erroring_) {
    fmtS(text);
  } else {
    printString(text, verb, "time.Time");
  }
}

// The elements take the verb and flags of the whole directive, so a verb that does not suit an
// element is reported in its place: a list holding the text a under %d gives [%!d(string=a)].
void Printer::printList(const Value& v, char32_t verb) {
  out_ += f_.sharpV ? "[]interface {}{" : "[";
  bool first = true;
  for (const Value& e : v.AsList()) {
    if (!first) out_ += f_.sharpV ? ", " : " ";
    first = false;
    printValue(e, verb, true);
  }
  out_ += f_.sharpV ? '}' : ']';
}

void Printer::printMap(const Value& v, char32_t verb) {
  out_ += f_.sharpV ? "map[string]interface {}{" : "map[";
  bool first = true;
  for (const auto& [key, e] : v.AsMap()) {
    if (!first) out_ += f_.sharpV ? ", " : " ";
    first = false;
    // Keys are texts and go through the same verb as the values, so a map from a to 1 under %d
    // prints map[%!d(string=a):1].
    printString(key, verb, "string");
    out_ += ':';
    printValue(e, verb, true);
  }
  out_ += f_.sharpV ? '}' : ']';
}

void Printer::printRecord(const Value& v, char32_t verb) {
  // Go syntax puts the type in front of the braces, as in struct { Name string; Age int
  // }{Name:"Ann", Age:3}. The same record prints {Ann 3} under %v and {Name:Ann Age:3} under %+v.
  if (f_.sharpV) appendTypeName(v, out_);
  out_ += '{';
  bool first = true;
  for (const auto& [name, e] : v.AsRecord().fields()) {
    if (!first) out_ += f_.sharpV ? ", " : " ";
    first = false;
    if (f_.plusV || f_.sharpV) {
      out_ += name;
      out_ += ':';
    }
    printValue(e, verb, true);
  }
  out_ += '}';
}

// A value with a verb; `nested` inside a list, map or record, where nil is an empty interface
// and prints as <nil> whatever the verb.
void Printer::printValue(const Value& v, char32_t verb, bool nested) {
  switch (v.kind()) {
    case Kind::kNull:
      if (nested) {
        out_ += f_.sharpV ? "interface {}(nil)" : "<nil>";
      } else if (verb == 'v') {
        pad("<nil>");
      } else {
        badVerb(verb, v);
      }
      return;
    case Kind::kBool:
      printBool(v, verb);
      return;
    case Kind::kInt:
      printInteger(v, v.AsInt(), verb);
      return;
    case Kind::kFloat:
      printFloat(v, verb);
      return;
    case Kind::kText:
      printString(v.AsText(), verb, "string");
      return;
    case Kind::kMarkup:
      printString(v.AsMarkup().str(), verb, "template.HTML");
      return;
    case Kind::kTime:
      printTime(v, verb);
      return;
    case Kind::kMonth:
    case Kind::kWeekday: {
      // A Stringer: its name for the verbs that take a text, otherwise its number.
      const bool month = v.kind() == Kind::kMonth;
      // So February prints as its name under %v and %s and as 2 under %d. Under %#v, and inside a
      // %! note, it is the number as well.
      if (!erroring_ && !f_.sharpV && isStringerVerb(verb)) {
        printString(month ? detail::MonthName(v.AsMonth()) : detail::WeekdayName(v.AsWeekday()),
                    verb, month ? "time.Month" : "time.Weekday");
      } else {
        printInteger(v, month ? v.AsMonth().number : v.AsWeekday().number, verb);
      }
      return;
    }
    case Kind::kList:
      printList(v, verb);
      return;
    case Kind::kMap:
      printMap(v, verb);
      return;
    case Kind::kRecord:
      printRecord(v, verb);
      return;
  }
}

void Printer::PrintArg(const Value& v, char32_t verb) {
  switch (verb) {
    case 'T': {
      if (v.IsNull()) {
        pad("<nil>");
        return;
      }
      std::string typeName;
      appendTypeName(v, typeName);
      // The type name is formatted as a text, so width and precision apply to it.
      fmtS(typeName);
      return;
    }
    case 'p':  // no value here has an address to show
    case 'w':  // wraps an error, which no value here is
      badVerb(verb, v);
      return;
    default:
      printValue(v, verb, false);
  }
}

// Go does not take a width or precision past a million.
constexpr bool tooLarge(long long n) { return n > 1'000'000 || n < -1'000'000; }

// The result of reading a number from a format: its value, whether there was a digit at all, and
// the position where reading goes on, which is the start when no digit was found.
struct Num {
  int num = 0;
  bool isNum = false;
  std::size_t next = 0;
};

// The decimal number at s[start, end); an absurdly long one consumes everything.
Num parseNum(std::string_view s, std::size_t start, std::size_t end) {
  Num n{0, false, start};
  if (start >= end) return {0, false, end};
  for (; n.next < end && s[n.next] >= '0' && s[n.next] <= '9'; ++n.next) {
    // Checked before another digit is taken in, so the value stays at 10000009 or below and the
    // int cannot overflow.
    if (tooLarge(n.num)) return {0, false, end};
    n.num = n.num * 10 + (s[n.next] - '0');
    n.isNum = true;
  }
  return n;
}

// An integer argument for a `*` width or precision.
struct IntArg {
  int num = 0;
  bool isInt = false;
  std::size_t nextArg = 0;
};

IntArg intFromArg(std::span<const Value> args, std::size_t argNum) {
  IntArg a{0, false, argNum};
  // With no argument left the position stays where it is. An argument of the wrong kind is used up
  // all the same, so the value after it still lines up with its verb.
  if (argNum >= args.size()) return a;
  const Value& v = args[argNum];
  long long n = 0;
  if (v.kind() == Kind::kInt) {
    n = v.AsInt();
    a.isInt = true;
  } else if (v.kind() == Kind::kMonth) {
    n = v.AsMonth().number;
    a.isInt = true;
  } else if (v.kind() == Kind::kWeekday) {
    n = v.AsWeekday().number;
    a.isInt = true;
  }
  a.nextArg = argNum + 1;
  // The limit is applied to the 64-bit value, before it is narrowed to an int.
  if (tooLarge(n)) {
    n = 0;
    a.isInt = false;
  }
  a.num = static_cast<int>(n);
  return a;
}

struct ArgIndex {
  int index = 0;        // zero-based
  std::size_t wid = 0;  // bytes consumed, the brackets included
  bool ok = false;
};

// The `[n]` at the start of s.
ArgIndex parseArgNumber(std::string_view s) {
  // Too short for a bracketed number. Reporting one byte consumed makes the caller step over the
  // opening bracket and carry on.
  if (s.size() < 3) return {0, 1, false};
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == ']') {
      const Num n = parseNum(s, 1, i);
      // Anything but digits between the brackets makes the index invalid, but the text is still
      // skipped through the closing bracket.
      if (!n.isNum || n.next != i) return {0, i + 1, false};
      // Formats count arguments from one: in [2]d the result is index 1 with three bytes consumed.
      // An index of [0] becomes -1 here and is refused by the range check in Printf.
      return {n.num - 1, i + 1, true};
    }
  }
  return {0, 1, false};
}

void Printer::Printf(std::string_view format, std::span<const Value> args) {
  const std::size_t end = format.size();
  std::size_t argNum = 0;
  bool afterIndex = false;  // the previous item was an index such as [3]
  // Once set it stays set for the whole call, and it turns off the report of unused arguments at
  // the end.
  bool reordered = false;
  bool goodArgNum = true;
  // An explicit [n] at format[i]: moves argNum to it when valid.
  const auto argNumber = [&](std::size_t& i) {
    if (i >= end || format[i] != '[') return false;
    reordered = true;
    const ArgIndex a = parseArgNumber(format.substr(i));
    i += a.wid;
    // An index that points at no argument leaves argNum alone and marks the directive bad, so the
    // verb prints BADINDEX. It still counts as an index when its syntax was right.
    if (a.ok && a.index >= 0 && static_cast<std::size_t>(a.index) < args.size()) {
      argNum = static_cast<std::size_t>(a.index);
      return true;
    }
    goodArgNum = false;
    return a.ok;
  };
  const auto setFlag = [this](char c) {
    switch (c) {
      case '#':
        f_.sharp = true;
        return true;
      case '0':
        f_.zero = true;
        return true;
      case '+':
        f_.plus = true;
        return true;
      case '-':
        f_.minus = true;
        return true;
      case ' ':
        f_.space = true;
        return true;
      default:
        return false;
    }
  };
  for (std::size_t i = 0; i < end;) {
    goodArgNum = true;
    const std::size_t literal = i;
    while (i < end && format[i] != '%') ++i;
    out_.append(format, literal, i - literal);
    if (i >= end) break;
    ++i;
    // Cleared before anything is read, since a width or flag from the previous directive would
    // otherwise still be in force.
    f_ = Flags{};
    while (i < end && setFlag(format[i])) ++i;
    // An index here picks the argument for a star, or the value itself if no star follows. In
    // %[2]*[1]d with 7 and 5 it selects 5 as the width, the later [1] goes back to 7, and the
    // output is 7 padded to five places.
    afterIndex = argNumber(i);
    if (i < end && format[i] == '*') {
      ++i;
      const IntArg w = intFromArg(args, argNum);
      f_.wid = w.num;
      f_.widPresent = w.isInt;
      argNum = w.nextArg;
      if (!f_.widPresent) out_ += "%!(BADWIDTH)";
      if (f_.wid < 0) {  // a negative width pads on the right
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      afterIndex = false;
    } else {
      const Num w = parseNum(format, i, end);
      f_.wid = w.num;
      f_.widPresent = w.isNum;
      i = w.next;
      if (afterIndex && f_.widPresent) goodArgNum = false;  // %[3]2d
    }
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (afterIndex) goodArgNum = false;  // %[3].2d
      afterIndex = argNumber(i);
      if (i < end && format[i] == '*') {
        ++i;
        const IntArg p = intFromArg(args, argNum);
        f_.prec = p.num;
        f_.precPresent = p.isInt;
        argNum = p.nextArg;
        if (f_.prec < 0) {  // a negative precision means none
          f_.prec = 0;
          f_.precPresent = false;
        }
        // A negative precision gets here too, as its flag was cleared just above: %.*d with -1 and
        // 42 prints %!(BADPREC)42.
        if (!f_.precPresent) out_ += "%!(BADPREC)";
        afterIndex = false;
      } else {
        const Num p = parseNum(format, i, end);
        f_.prec = p.num;
        f_.precPresent = true;  // a lone point is precision 0
        i = p.next;
      }
    }
    // The place for an index directly before the verb. It is skipped if one was already read with
    // nothing after it, so a second bracket in a row is taken as the verb.
    if (!afterIndex) afterIndex = argNumber(i);
    if (i >= end) {
      out_ += "%!(NOVERB)";
      break;
    }
    const utf8::Decoded verb = runeAt(format, i);
    i += verb.len;
    if (verb.cp == '%') {  // takes no argument, ignores width and precision
      out_ += '%';
    } else if (!goodArgNum) {
      out_ += "%!";
      appendRune(verb.cp, out_);
      out_ += "(BADINDEX)";
    } else if (argNum >= args.size()) {
      // Printing goes on after the note, so each further directive without an argument leaves one
      // of its own.
      out_ += "%!";
      appendRune(verb.cp, out_);
      out_ += "(MISSING)";
    } else {
      // The flags are moved rather than copied, so that numbers inside do not react to them: %+v
      // prints 5 without a plus sign.
      if (verb.cp == 'v' || verb.cp == 'w') {
        // %#v is Go syntax and %+v names record fields; neither is the flag itself.
        f_.sharpV = std::exchange(f_.sharp, false);
        f_.plusV = std::exchange(f_.plus, false);
      }
      PrintArg(args[argNum], verb.cp);
      // Counts on from the argument just printed, even if an index chose it: in %[2]d %d the
      // second directive takes the third argument.
      ++argNum;
    }
  }
  // Unused arguments, unless the format picked them by index.
  if (!reordered && argNum < args.size()) {
    // Drops the flags of the last directive, so the leftovers print plainly: %d with 1 and the
    // text a gives 1%!(EXTRA string=a).
    f_ = Flags{};
    out_ += "%!(EXTRA ";
    for (std::size_t k = argNum; k < args.size(); ++k) {
      if (k > argNum) out_ += ", ";
      if (args[k].IsNull()) {
        out_ += "<nil>";
      } else {
        appendTypeName(args[k], out_);
        out_ += '=';
        PrintArg(args[k], 'v');
      }
    }
    out_ += ')';
  }
}

}  // namespace

void AppendPrinted(const Value& v, std::string& out) {
  // The shortcuts must give the same text as the printer would for a plain %v, since a value
  // inside a list goes through the printer instead.
  switch (v.kind()) {  // what pages print most, without the printer's generality
    case Kind::kText:
      out += v.AsText();
      return;
    case Kind::kInt: {
      char buf[24];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v.AsInt()).ptr);
      return;
    }
    case Kind::kMarkup:
      out += v.AsMarkup().str();
      return;
    default:
      Printer(out).PrintArg(v, 'v');
  }
}

std::string Printed(const Value& v) {
  std::string out;
  AppendPrinted(v, out);
  return out;
}

namespace detail {

void AppendSprint(std::span<const Value> args, std::string& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A space goes between two neighbours only when neither is a text or markup: 1 and 2 print as
    // 1 2, while the text a and 1 print as a1.
    if (i > 0 && !isStringKind(args[i - 1].kind()) && !isStringKind(args[i].kind())) out += ' ';
    AppendPrinted(args[i], out);
  }
}

void AppendSprintln(std::span<const Value> args, std::string& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Unlike AppendSprint, the space is written whatever the kinds of the two neighbours are.
    if (i > 0) out += ' ';
    AppendPrinted(args[i], out);
  }
  out += '\n';
}

void AppendSprintf(std::string_view format, std::span<const Value> args, std::string& out) {
  Printer(out).Printf(format, args);
}

}  // namespace detail
}  // namespace html
