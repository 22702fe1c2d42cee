// Reading the page values that a reaction call carries (JSON, as the browser sent them) into
// the forms the reactions take. null stands for "no value" everywhere; a value of the wrong
// kind (a selection that is not a list of texts, a threshold "abc", a window 1e300) is refused
// with BadReactionInput, which the server answers with 400 and nothing else.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ground/json.h"

namespace nh3::dashboard {

struct BadReactionInput : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// A list of device names; null counts as empty.
std::vector<std::string> selection_input(const ground::JsonValue& value);
// A text, or no value for null.
std::optional<std::string> text_input(const ground::JsonValue& value);
// A number made whole toward zero, or no value for null. Refused when it has no whole form in
// 64 bits (NaN, infinite, beyond +-9.2e18).
std::optional<long long> whole_input(const ground::JsonValue& value);
// true / false, or no value for null.
std::optional<bool> flag_input(const ground::JsonValue& value);
// An object whose members are all texts; null counts as empty.
std::map<std::string, std::string> text_map_input(const ground::JsonValue& value);

}  // namespace nh3::dashboard
