/*
 * Turns one parsed JSON value, or an absent one, into the journal's text for it by switching on
 * the value's kind.
 */
#include "intake/text_form.h"

#include "ground/number_text.h"

namespace nh3::intake {

using namespace nh3::ground;

std::string text_form(const JsonValue* value) {
  if (value == nullptr) return {};
  switch (value->kind) {
    case JsonValue::Kind::null: return {};
    case JsonValue::Kind::boolean: return value->boolean ? "True" : "False";
    case JsonValue::Kind::string: return value->text;
    case JsonValue::Kind::number:
      // Integer digits are kept exactly as received, so large integers lose no precision; only the
      // sign of zero is dropped.
      if (is_integer_number_text(value->text)) return value->text == "-0" ? "0" : value->text;
      return format_double_shortest(number_text_to_double(value->text));
    case JsonValue::Kind::array:
    case JsonValue::Kind::object: return to_compact_json(*value);
  }
  return {};
}

}  // namespace nh3::intake
