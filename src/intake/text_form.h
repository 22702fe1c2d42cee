// Text forms of record values as the live journal writes them, and the file-name-safe form of
// device ids.
#pragma once

#include <string>
#include <string_view>

#include "intake/json.h"

namespace nh3 {

// The text written for a record value; value == nullptr means the key is absent.
//   absent or null -> ""          text -> its characters        true/false -> "True"/"False"
//   integer text (no fraction, no exponent) -> its digits, "-0" -> "0"
//   other numbers -> shortest round-trip text: "21.5", "3.0", "1e-05", "1.5e+16", "nan", "inf", "-inf"
//   arrays and objects -> their compact JSON text
std::string text_form(const JsonValue* value);

// Shortest text that reads back as the same double: plain notation with at least one decimal
// for 0 and magnitudes in [1e-4, 1e16), else exponent notation with sign and two or more digits.
std::string format_double_shortest(double value);
// The same text written at out (room for DOUBLE_SHORTEST_MAX bytes); gives its end.
inline constexpr std::size_t DOUBLE_SHORTEST_MAX = 32;
char* write_double_shortest(double value, char* out);

// Reads a JSON number's exact text as a double ("NaN", "Infinity", "-Infinity" included;
// values beyond the double range become infinite).
double number_text_to_double(std::string_view text);

// The power of ten of the first significant digit of a decimal number text ("123" -> 2,
// "0.05" -> -2, "5e-7" -> -7; a sign may lead): tells whether a text beyond the double range is
// infinite (>= 0) or rounds to zero (< 0). -1 when the text holds no significant digit.
long long decimal_order(std::string_view text);

// True when a JSON number text has neither fraction nor exponent.
bool is_integer_number_text(std::string_view text);

// Replaces / \ : * ? " < > | and U+0000..U+001F with "_"; an id made of dots only becomes
// underscores. The length in bytes never changes.
std::string file_name_safe(std::string_view device_id);

}  // namespace nh3
