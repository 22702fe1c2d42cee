// The one table that binds the reactions to the page: for each reaction, in binding order, the
// component properties that trigger it, those it reads, those it sets, and whether it runs at
// page load. The browser receives the table in the page description and calls reactions by
// it (web/src/reactions.ts); the server runs a call with answer_reaction.
//
// A call carries one JSON value per input, triggers first, then read values, in table order.
// Its answer holds one entry per output, in table order: {"value": X} to set the output to X,
// or {"no_change": true} to leave it alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/context.h"
#include "dashboard/json_text.h"
#include "ground/json.h"

namespace nh3::dashboard {

// Where the browser fetches a prepared view file: kDownloadPrefix + its token (page_handler.h).
inline constexpr std::string_view kDownloadPrefix = "/download/";

struct ComponentProperty {
  std::string_view id;
  std::string_view property;  // "value", "options", "n_clicks", "children", "data", "tabs", "n_intervals"
};

// One output of a call: its JSON text, or no value for "no change".
using ReactionOutput = std::optional<std::string>;

struct ReactionBinding {
  std::string_view name;
  std::vector<ComponentProperty> triggers;
  std::vector<ComponentProperty> reads;
  std::vector<ComponentProperty> outputs;
  bool at_load = false;
  // Decodes the inputs (triggers then reads), runs the reaction, encodes its outputs.
  // Throws BadReactionInput for a value of the wrong kind.
  std::vector<ReactionOutput> (*run)(const DashboardContext& context, const std::vector<ground::JsonValue>& inputs) = nullptr;
  // Answers carry a revision and may be "no change" for a page that holds that revision
  // (answer_revision.h). Only for a reaction whose outputs no other reaction sets.
  bool revisioned = false;
};

const std::vector<ReactionBinding>& reaction_table();
const ReactionBinding* find_reaction(std::string_view name);

// The answer body of one call; inputs is the request body as parsed. Throws BadReactionInput
// when it is not a list of exactly one value per input, or a value is of the wrong kind.
std::string answer_reaction(const DashboardContext& context, const ReactionBinding& reaction,
                            const ground::JsonValue& inputs);

// [{"name":..., "triggers":[[id,property],...], "reads":[...], "outputs":[...], "at_load":bool}, ...]
void write_reaction_table(JsonWriter& w);

}  // namespace nh3::dashboard
