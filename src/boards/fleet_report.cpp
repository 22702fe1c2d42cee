/*
 * Turns a finished run into its console summary and JSON report. totals_of sums the per-board
 * counters of a FleetResult, and summary_lines, report_json and run_succeeded read those sums next
 * to each board's own figures. The silent connections stay out of the totals and are reported
 * apart. write_report adds a line feed to report_json and puts it on disk.
 */
#include "boards/fleet_report.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "ground/platform.h"

namespace nh3::boards {

namespace {

std::string fixed1(double v) {
  char text[64];
  // One decimal: 7.06 gives "7.1".
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string plural(long long n, const std::string& one, const std::string& many) {
  // Only exactly 1 takes the singular: 0 gives "0 boards".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Totals {
  // bad is indexed as bad_index gives: not JSON, not an object, invalid UTF-8.
  long long records = 0, bad[3] = {}, connections = 0, unanswered = 0, connect_failures = 0, send_failures = 0, lost = 0;
  long long bad_total() const { return bad[0] + bad[1] + bad[2]; }
  // lost is shown beside the errors but is not added to them.
  long long errors() const { return unanswered + connect_failures + send_failures; }
};

Totals totals_of(const FleetResult& result) {
  // Silent connections are kept in result.silent, not in result.boards, so they never reach these
  // sums.
  Totals t;
  for (const auto& b : result.boards) {
    t.records += b.records;
    for (int i = 0; i < 3; ++i) t.bad[i] += b.bad_lines[i];
    t.connections += b.connections;
    t.unanswered += b.discovery_unanswered;
    t.connect_failures += b.connect_failures;
    t.send_failures += b.send_failures;
    t.lost += b.lost;
  }
  return t;
}

}  // namespace

std::vector<std::string> summary_lines(const Options& options, const FleetResult& result) {
  std::vector<std::string> lines;
  const Totals t = totals_of(result);
  const std::string transport = options.transport == Transport::ws ? "ws" : "tcp";
  lines.push_back("[BOARDS] " + std::string(result.interrupted ? "interrupted after " : "done in ") +
                  fixed1(result.elapsed_s) + " s over " + transport + ", " + plural(static_cast<long long>(result.boards.size()), "board", "boards"));
  for (const auto& b : result.boards)
    lines.push_back("[BOARDS] " + b.device_id + ": " + plural(b.records, "record", "records") + ", " +
                    plural(b.bad_total(), "bad line", "bad lines") + ", " +
                    plural(b.connections, "connection", "connections") + ", " + plural(b.errors(), "error", "errors"));
  // An elapsed time of 0 gives a rate of 0 instead of a division by zero; 1200 records in 60 s
  // give "20.0/s".
  const double rate = result.elapsed_s > 0 ? static_cast<double>(t.records) / result.elapsed_s : 0;
  lines.push_back("[BOARDS] total: " + plural(t.records, "record", "records") + " (" + fixed1(rate) + "/s), " +
                  plural(t.bad_total(), "bad line", "bad lines") + " (" + std::to_string(t.bad[0]) + " not JSON, " +
                  std::to_string(t.bad[1]) + " not objects, " + std::to_string(t.bad[2]) + " invalid UTF-8), " +
                  plural(t.connections, "connection", "connections") + ", " + plural(t.errors(), "error", "errors"));
  // Shown only when silent connections were asked for; compares those opened with those requested.
  if (options.silent > 0)
    lines.push_back("[BOARDS] silent connections: " + std::to_string(result.silent.connections) + " of " +
                    std::to_string(options.silent) + " opened");
  // The breakdown appears only when some error occurred, and names the lost records next to the
  // failed sends.
  if (t.errors() > 0)
    lines.push_back("[BOARDS] errors: " + plural(t.unanswered, "discovery request", "discovery requests") +
                    " unanswered, " + plural(t.connect_failures, "connection", "connections") + " failed, " +
                    plural(t.send_failures, "send", "sends") + " failed (" + plural(t.lost, "record", "records") +
                    " lost)");
  return lines;
}

std::string report_json(const Options& options, const FleetResult& result) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  const Totals t = totals_of(result);
  w.StartObject();
  w.Key("transport");
  w.String(options.transport == Transport::ws ? "ws" : "tcp");
  w.Key("elapsed_s");
  w.Double(result.elapsed_s);
  w.Key("interrupted");
  w.Bool(result.interrupted);
  w.Key("boards");
  w.StartArray();
  for (const auto& b : result.boards) {
    w.StartObject();
    w.Key("deviceId");
    w.String(b.device_id);
    w.Key("records");
    w.Int64(b.records);
    w.Key("bad_lines");
    w.StartObject();
    w.Key("not_json");
    w.Int64(b.bad_lines[0]);
    w.Key("not_object");
    w.Int64(b.bad_lines[1]);
    w.Key("invalid_utf8");
    w.Int64(b.bad_lines[2]);
    w.EndObject();
    w.Key("connections");
    w.Int64(b.connections);
    w.Key("errors");
    w.Int64(b.errors());
    w.Key("lost");
    w.Int64(b.lost);
    w.Key("ts_ms");
    w.StartArray();
    // ts_ms holds the timestamps the board kept, as text; it stays empty when the run did not keep
    // them.
    for (const auto& ts : b.sent_ts) w.String(ts);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.Key("silent_connections");
  w.Int64(result.silent.connections);
  // The totals carry only records, bad lines and errors; connections and lost appear per board
  // only.
  w.Key("totals");
  w.StartObject();
  w.Key("records");
  w.Int64(t.records);
  w.Key("bad_lines");
  w.Int64(t.bad_total());
  w.Key("errors");
  w.Int64(t.errors());
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void write_report(const std::string& path, const Options& options, const FleetResult& result) {
  // Binary mode keeps the line feed untranslated; trunc replaces an older report at the same path.
  std::ofstream out(ground::path_from_utf8(path), std::ios::binary | std::ios::trunc);
  const std::string text = report_json(options, result) + "\n";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing first lets a failed final flush show up in the stream state checked next.
  out.close();
  if (!out) throw std::runtime_error("cannot write the report " + path);
}

bool run_succeeded(const FleetResult& result) {
  const Totals t = totals_of(result);
  // A run that sent no record fails even without errors, and failures of the silent connections
  // count too.
  return t.errors() == 0 && result.silent.errors() == 0 && t.records > 0;
}

}  // namespace nh3::boards
