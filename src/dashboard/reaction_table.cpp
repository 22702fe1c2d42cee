/*
 * Holds the constant table that binds each reaction to page component properties, plus the adapter
 * that runs a call. find_reaction looks a binding up by name. answer_reaction checks the input
 * count, calls the binding's run function, and wraps each output as a value or a no-change marker.
 * write_reaction_table serializes the same table, in the same order, for the page description, so
 * the browser's input and output positions match the indices used here.
 */
#include "dashboard/reaction_table.h"

#include "ground/platform.h"
#include "dashboard/reaction_inputs.h"
#include "dashboard/reactions.h"
#include "recording/download_store.h"
#include "recording/recording.h"

namespace nh3::dashboard {

using namespace nh3::ground;

namespace {

// Encodes options as a JSON array of {"label","value"} objects in the given order; an empty list
// gives [].
std::string options_json(const std::vector<Option>& options) {
  return json_of([&](JsonWriter& w) {
    w.StartArray();
    for (const auto& option : options) {
      w.StartObject();
      write_key(w, "label");
      write_text(w, option.label);
      write_key(w, "value");
      write_text(w, option.value);
      w.EndObject();
    }
    w.EndArray();
  });
}

using Inputs = std::vector<JsonValue>;

// In binding order. Input positions are those of triggers followed by reads.
const std::vector<ReactionBinding> kReactionTable = {
    {"build_tabs",
     {{"devs", "value"}},
     {{"tabs", "value"}},
     {{"tabs", "tabs"}, {"tabs", "value"}},
     true,
     [](const DashboardContext&, const Inputs& in) -> std::vector<ReactionOutput> {
       // in[0] is the "devs" trigger and in[1] the read "tabs" value. The two results fill the
       // outputs tabs.tabs and tabs.value, in that order.
       const TabsAnswer answer = build_tabs(selection_input(in[0]), text_input(in[1]));
       return {options_json(answer.tabs), json_string(answer.value)};
     }},
    {"on_clear",
     {{"btn-clear", "n_clicks"}},
     {{"devs", "value"}},
     {{"clear_after_ts", "data"}},
     false,
     [](const DashboardContext& context, const Inputs& in) -> std::vector<ReactionOutput> {
       // in[0] is the click count and is not used; only the selection read at in[1] matters.
       return {json_whole_or_null(on_clear(context, selection_input(in[1])))};
     }},
    {"on_reset",
     {{"btn-reset", "n_clicks"}},
     {},
     {{"clear_after_ts", "data"}},
     false,
     [](const DashboardContext&, const Inputs&) -> std::vector<ReactionOutput> { return {json_whole_or_null(on_reset())}; }},
    {"refresh_devices_cb",
     {{"tick", "n_intervals"}, {"btn-refresh", "n_clicks"}},
     {{"devs", "value"}},
     {{"devs", "options"}, {"devs", "value"}},
     true,
     [](const DashboardContext& context, const Inputs& in) -> std::vector<ReactionOutput> {
       // The two triggers take in[0] and in[1], so the "devs" selection read sits at in[2].
       const DevicesAnswer answer = refresh_devices(context, selection_input(in[2]));
       return {options_json(answer.options), json_string_list(answer.selection)};
     }},
    {"refresh_broker_card",
     {{"tick", "n_intervals"}},
     {},
     {{"broker-state", "children"}},
     false,
     [](const DashboardContext& context, const Inputs&) -> std::vector<ReactionOutput> {
       return {json_string(refresh_broker_card(context))};
     }},
    {"toggle_record",
     {{"btn-rec", "n_clicks"}},
     {{"rec_on", "data"}, {"rec-dir", "value"}, {"devs", "value"}},
     {{"rec_on", "data"}, {"rec-state", "children"}, {"rec_last_ts", "data"}},
     false,
     [](const DashboardContext& context, const Inputs& in) -> std::vector<ReactionOutput> {
       // in[0] is the click. The answer fills rec_on with the bare JSON literal true or false,
       // rec-state with the status text, and rec_last_ts with the cutoffs map, in that order.
       const auto answer = recording::toggle_record(context.config.data_dir, flag_input(in[1]), text_input(in[2]),
                                                    selection_input(in[3]));
       return {answer.recording ? "true" : "false", json_string(answer.status), json_text_map(answer.cutoffs)};
     }},
    {"write_records",
     {{"tick", "n_intervals"}},
     {{"devs", "value"}, {"rec_on", "data"}, {"rec_last_ts", "data"}, {"rec-dir", "value"}, {"clear_after_ts", "data"}},
     {{"rec_last_ts", "data"}},
     true,
     [](const DashboardContext& context, const Inputs& in) -> std::vector<ReactionOutput> {
       // Every input is decoded before the off check, so a malformed value is refused with
       // BadReactionInput even while recording is off.
       const auto selection = selection_input(in[1]);
       const auto recording = flag_input(in[2]);
       auto cutoffs = text_map_input(in[3]);
       const auto folder = text_input(in[4]);
       const auto threshold = whole_input(in[5]);
       // Off, it has nothing to say: an answer of the cutoffs it was sent could land after the
       // click that switches recording on and wipe the fresh cutoffs, so that the next tick would
       // record the rows that came while recording was off.
       if (!recording.value_or(false)) return {std::nullopt};
       return {json_text_map(recording::write_records(context.config.data_dir, selection, recording, std::move(cutoffs),
                                                      folder, threshold))};
     }},
    {"on_download",
     {{"btn-dl", "n_clicks"}},
     {{"devs", "value"}, {"win_min", "value"}, {"smooth", "value"}, {"clear_after_ts", "data"}},
     {{"download", "data"}},
     false,
     [](const DashboardContext& context, const Inputs& in) -> std::vector<ReactionOutput> {
       // in[2] (win_min) and in[3] (smooth) pass through window_minutes and smoothing_points, so
       // null or 0 become 30 and 1. The clear threshold at in[4] stays optional.
       auto view = recording::prepare_view(context.config.data_dir, selection_input(in[1]),
                                           window_minutes(whole_input(in[2])), smoothing_points(whole_input(in[3])),
                                           whole_input(in[4]), local_now());
       // No prepared view leaves the "download" output unchanged.
       if (!view) return {std::nullopt};
       // The file name is copied before *view is moved into keep_view. Function arguments are
       // evaluated in an unspecified order, so reading it inside the call could see a moved-from
       // object.
       const std::string name = view->file_name;
       return {json_download_link(name, std::string(kDownloadPrefix) + recording::keep_view(std::move(*view)))};
     }},
    {"render_tab",
     {{"tick", "n_intervals"}},
     {{"tabs", "value"}, {"devs", "value"}, {"smooth", "value"}, {"clear_after_ts", "data"}, {"win_min", "value"}},
     {{"tab-content", "children"}},
     true,
     [](const DashboardContext& context, const Inputs& in) -> std::vector<ReactionOutput> {
       // in[0] is the unused tick. The reads follow table order: tab, devs, smooth,
       // clear_after_ts, win_min. This matches render_tab's parameter order.
       return {to_json(render_tab(context, text_input(in[1]), selection_input(in[2]), whole_input(in[3]),
                                  whole_input(in[4]), whole_input(in[5])))};
     },
     true},
};

// Writes key followed by an array of [id, property] pairs, e.g. [["devs","value"]].
void write_properties(JsonWriter& w, std::string_view key, const std::vector<ComponentProperty>& properties) {
  write_key(w, key);
  w.StartArray();
  for (const auto& [id, property] : properties) {
    w.StartArray();
    write_text(w, id);
    write_text(w, property);
    w.EndArray();
  }
  w.EndArray();
}

}  // namespace

const std::vector<ReactionBinding>& reaction_table() { return kReactionTable; }

// Linear scan in binding order; returns nullptr for an unknown name.
const ReactionBinding* find_reaction(std::string_view name) {
  for (const auto& reaction : kReactionTable)
    if (reaction.name == name) return &reaction;
  return nullptr;
}

std::string answer_reaction(const DashboardContext& context, const ReactionBinding& reaction, const JsonValue& inputs) {
  // write_records, for example, has 1 trigger and 5 reads, so it takes exactly 6 items. A
  // non-array body or any other count throws before run is called, which keeps every in[i] index
  // in the lambdas in bounds.
  if (inputs.kind != JsonValue::Kind::array || inputs.items.size() != reaction.triggers.size() + reaction.reads.size())
    throw BadReactionInput("expected a list of " + std::to_string(reaction.triggers.size() + reaction.reads.size()) +
                           " values");
  // run may throw BadReactionInput from the input converters; it propagates to the caller
  // unchanged.
  const std::vector<ReactionOutput> outputs = reaction.run(context, inputs.items);
  std::string body = "[";
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (i) body += ',';
    // Output text is spliced in raw, so it must already be valid JSON. Outputs {"[1]", no value}
    // give [{"value":[1]},{"no_change":true}].
    if (outputs[i]) body += "{\"value\":" + *outputs[i] + "}";
    else body += "{\"no_change\":true}";
  }
  body += ']';
  return body;
}

void write_reaction_table(JsonWriter& w) {
  w.StartArray();
  for (const auto& reaction : kReactionTable) {
    w.StartObject();
    write_key(w, "name");
    write_text(w, reaction.name);
    write_properties(w, "triggers", reaction.triggers);
    write_properties(w, "reads", reaction.reads);
    write_properties(w, "outputs", reaction.outputs);
    write_key(w, "at_load");
    w.Bool(reaction.at_load);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace nh3::dashboard
