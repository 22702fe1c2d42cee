/*
 * Turns one JSON page value into the form a reaction takes. Each converter treats null as "no
 * value", giving an empty list, an empty map or an empty optional, and throws BadReactionInput for
 * any other wrong kind. The converters share no state.
 */
#include "dashboard/reaction_inputs.h"

#include <charconv>
#include <cmath>

#include "ground/number_text.h"

namespace nh3::dashboard {

using namespace nh3::ground;


using Kind = JsonValue::Kind;

std::vector<std::string> selection_input(const JsonValue& value) {
  if (value.kind == Kind::null) return {};
  if (value.kind != Kind::array) throw BadReactionInput("a selection is a list of names");
  std::vector<std::string> names;
  names.reserve(value.items.size());
  for (const auto& item : value.items) {
    if (item.kind != Kind::string) throw BadReactionInput("a selection holds names only");
    names.push_back(item.text);
  }
  return names;
}

std::optional<std::string> text_input(const JsonValue& value) {
  if (value.kind == Kind::null) return std::nullopt;
  if (value.kind != Kind::string) throw BadReactionInput("a text was expected");
  return value.text;
}

std::optional<long long> whole_input(const JsonValue& value) {
  if (value.kind == Kind::null) return std::nullopt;
  if (value.kind != Kind::number) throw BadReactionInput("a number was expected");
  const std::string& text = value.text;
  // Integer text is parsed exactly with from_chars, so all 19 digits of a large value are kept.
  // Text beyond the long long range, such as "9999999999999999999", fails the end or error check
  // and is refused.
  if (is_integer_number_text(text)) {
    long long whole = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (ec == std::errc{} && end == text.data() + text.size()) return whole;
    throw BadReactionInput("number out of range");
  }
  // Non-integer text goes through double and truncates toward zero: "2.7" gives 2 and "-2.7" gives
  // -2. The ±9.2e18 bound keeps the cast within long long's range of about ±9.22e18.
  const double number = std::trunc(number_text_to_double(text));
  if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) throw BadReactionInput("number out of range");
  return static_cast<long long>(number);
}

std::optional<bool> flag_input(const JsonValue& value) {
  if (value.kind == Kind::null) return std::nullopt;
  if (value.kind != Kind::boolean) throw BadReactionInput("true or false was expected");
  return value.boolean;
}

std::map<std::string, std::string> text_map_input(const JsonValue& value) {
  if (value.kind == Kind::null) return {};
  if (value.kind != Kind::object) throw BadReactionInput("a map of texts was expected");
  std::map<std::string, std::string> map;
  for (const auto& [key, member] : value.members) {
    if (member.kind != Kind::string) throw BadReactionInput("a map of texts was expected");
    // Assigning through map[key] means that if members carries a repeated key, the later text
    // wins.
    map[key] = member.text;
  }
  return map;
}

}  // namespace nh3::dashboard
