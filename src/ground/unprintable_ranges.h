// Which characters above U+007F cannot be printed: the separators (Zs, Zl, Zp) and the "other"
// categories (control, format, surrogate, private use, unassigned). The table behind it is
// generated from utf8proc's Unicode data by tools/unicode/gen_unprintable_ranges.cpp, so the
// station itself needs no Unicode library (the Windows build has none).
#pragma once

namespace nh3::ground {

// True for a character above U+007F that must be escaped rather than shown.
bool is_unprintable_above_ascii(char32_t c);

}  // namespace nh3::ground
