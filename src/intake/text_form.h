// Text forms of record values as the live journal writes them.
#pragma once

#include <string>
#include <string_view>

#include "ground/json.h"

namespace nh3::intake {

// The text written for a record value; value == nullptr means the key is absent.
//   absent or null -> ""          text -> its characters        true/false -> "True"/"False"
//   integer text (no fraction, no exponent) -> its digits, "-0" -> "0"
//   other numbers -> shortest round-trip text: "21.5", "3.0", "1e-05", "1.5e+16", "nan", "inf", "-inf"
//   arrays and objects -> their compact JSON text
std::string text_form(const ground::JsonValue* value);

}  // namespace nh3::intake
