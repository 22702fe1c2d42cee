/*
 * Turns the nh3-boards command line into Options. Port variables from the environment are applied
 * first and become defaults. Then each argument is looked up by name in a static table of Flag
 * entries, whose apply callback checks the value and stores it. The first problem ends parsing,
 * leaving ParsedOptions with an error text and no options; --help ends it at once with help set. A
 * check between the burst settings runs only after every flag is applied, so flag order never
 * matters to it.
 */
#include "boards/options.h"

#include <boost/asio/ip/address_v4.hpp>
#include <charconv>
#include <cmath>
#include <functional>
#include <sstream>

#include "ground/text.h"

namespace nh3::boards {

namespace {

// from_chars must consume the whole text, so "5x", " 5" and "" are refused; "1e3" reads as 1000,
// while "inf" and "nan" parse but fail the isfinite test.
std::optional<double> to_double(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The whole text must be digits with an optional leading minus, so "1e3" and "5.0" are refused; a
// value beyond long long returns an error code and so nullopt.
std::optional<long long> to_integer(const std::string& text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// name is written without the leading "--"; a flag with takes_value false is a switch and its
// apply receives an empty string.
struct Flag {
  const char* name;
  bool takes_value;
  // Stores the value; returns an error text, empty when the value is accepted.
  std::function<std::string(Options&, const std::string&)> apply;
};

// Default stream formatting keeps six significant digits, so the bound 1e7 shows as "1e+07" and
// 0.001 as "0.001".
std::string compact(double v) {
  std::ostringstream text;
  text << v;
  return text.str();
}

template <class Set>
auto real_in(double lo, double hi, Set set) {
  return [=](Options& o, const std::string& text) -> std::string {
    const auto v = to_double(text);
    if (!v || *v < lo || *v > hi) return "wants a number from " + compact(lo) + " to " + compact(hi);
    set(o, *v);
    return {};
  };
}

template <class Set>
auto integer_in(long long lo, long long hi, Set set) {
  return [=](Options& o, const std::string& text) -> std::string {
    const auto v = to_integer(text);
    if (!v || *v < lo || *v > hi) return "wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    set(o, *v);
    return {};
  };
}

std::string set_bad_kinds(Options& o, const std::string& text) {
  // The list replaces the earlier setting rather than adding to it; repeated words are harmless
  // because kinds are OR-ed bits.
  unsigned kinds = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For the last word, comma is npos and comma - start wraps to a huge count, so substr takes
    // the rest of the text; an empty word, as in "json," or "", is refused.
    const std::string word = text.substr(start, comma - start);
    if (word == "json") kinds |= static_cast<unsigned>(BadKind::not_json);
    else if (word == "object") kinds |= static_cast<unsigned>(BadKind::not_object);
    else if (word == "utf8") kinds |= static_cast<unsigned>(BadKind::invalid_utf8);
    else return "wants a list of json, object, utf8";
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Assigned only once every word has passed, so a bad list leaves the previous kinds in place.
  o.field.bad_kinds = kinds;
  return {};
}

const std::vector<Flag>& flags() {
  // Built once, on the first call, and shared by every later parse; names must be unique, because
  // the lookup keeps the last match.
  static const std::vector<Flag> table = {
      {"boards", true, integer_in(1, 10000, [](Options& o, long long v) { o.field.boards = static_cast<int>(v); })},
      {"rate", true, real_in(0, 1e7, [](Options& o, double v) { o.field.rate = v; })},
      {"count", true, integer_in(1, 1LL << 40, [](Options& o, long long v) { o.count = v; })},
      {"duration", true, real_in(0.001, 1e7, [](Options& o, double v) { o.duration_s = v; })},
      {"seed", true, integer_in(0, 1LL << 62, [](Options& o, long long v) { o.field.seed = static_cast<std::uint64_t>(v); })},
      {"id-prefix", true, [](Options& o, const std::string& v) { o.field.id_prefix = v; return std::string(); }},
      {"target", true,
       [](Options& o, const std::string& v) {
         boost::system::error_code ec;
         // The error_code overload reports failure instead of throwing; host names and IPv6 text
         // are refused.
         boost::asio::ip::make_address_v4(v, ec);
         if (ec) return std::string("wants an IPv4 address such as 127.0.0.1");
         o.target = v;
         return std::string();
       }},
      {"transport", true,
       [](Options& o, const std::string& v) {
         if (v != "tcp" && v != "ws") return std::string("wants tcp or ws");
         o.transport = v == "tcp" ? Transport::tcp : Transport::ws;
         return std::string();
       }},
      {"discovery", true,
       [](Options& o, const std::string& v) {
         if (v != "on" && v != "off") return std::string("wants on or off");
         o.discovery = v == "on";
         return std::string();
       }},
      {"disc-port", true, integer_in(1, 65535, [](Options& o, long long v) { o.disc_port = static_cast<int>(v); })},
      {"tcp-port", true, integer_in(1, 65535, [](Options& o, long long v) { o.tcp_port = static_cast<int>(v); })},
      {"ws-port", true, integer_in(1, 65535, [](Options& o, long long v) { o.ws_port = static_cast<int>(v); })},
      {"ws-path", true,
       [](Options& o, const std::string& v) {
         // An empty path is refused too, because front() is only reached once the path is known to
         // be non-empty.
         if (v.empty() || v.front() != '/') return std::string("wants a path beginning with /");
         o.ws_path = v;
         return std::string();
       }},
      {"odd-ids", false, [](Options& o, const std::string&) { o.field.odd_ids = true; return std::string(); }},
      {"bad-lines", true, real_in(0, 1, [](Options& o, double v) { o.field.bad_lines = v; })},
      {"bad-kinds", true, set_bad_kinds},
      {"missing-keys", true, real_in(0, 1, [](Options& o, double v) { o.field.missing_keys = v; })},
      {"drift-ppm", true, real_in(0, 100000, [](Options& o, double v) { o.field.drift_ppm = v; })},
      {"reboot-every", true, real_in(0, 1e7, [](Options& o, double v) { o.field.reboot_every_s = v; })},
      {"reconnect-every", true, real_in(0, 1e7, [](Options& o, double v) { o.field.reconnect_every_s = v; })},
      {"silent", true, integer_in(0, 10000, [](Options& o, long long v) { o.silent = static_cast<int>(v); })},
      {"burst-every", true, real_in(0, 1e7, [](Options& o, double v) { o.field.burst_every_s = v; })},
      {"burst-hold", true, real_in(0, 1e7, [](Options& o, double v) { o.field.burst_hold_s = v; })},
      {"report", true, [](Options& o, const std::string& v) { o.report_path = v; return std::string(); }},
      {"quiet", false, [](Options& o, const std::string&) { o.quiet = true; return std::string(); }},
  };
  return table;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  ParsedOptions parsed;
  Options o;
  // The station's own port variables give the defaults, so one shell runs both alike.
  const std::pair<const char*, int Options::*> env_ports[] = {
      {"DISC_PORT", &Options::disc_port}, {"TCP_PORT", &Options::tcp_port}, {"WS_PORT", &Options::ws_port}};
  // Environment values are checked before any flag, so a bad DISC_PORT fails the run even when
  // --disc-port is also given.
  for (const auto& [name, member] : env_ports) {
    const auto it = env.find(name);
    if (it == env.end()) continue;
    const auto port = ground::parse_whole_number(it->second);
    if (!port || *port < 1 || *port > 65535) {
      parsed.error = std::string(name) + "='" + it->second + "' is not a port number";
      return parsed;
    }
    // Writes through a pointer to member, so one loop serves all three port fields.
    o.*member = static_cast<int>(*port);
  }

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --help returns as soon as it is met; arguments after it go unchecked, while a bad argument
    // before it is reported instead.
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      return parsed;
    }
    // A prefix test: single-dash forms such as "-q" and bare words are refused.
    if (arg.rfind("--", 0) != 0) {
      parsed.error = "unexpected argument '" + arg + "'";
      return parsed;
    }
    const std::size_t eq = arg.find('=');
    // "--rate=5" gives the name "rate" and the value "5"; "--=5" gives an empty name, which no
    // flag matches.
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const Flag* flag = nullptr;
    for (const Flag& f : flags())
      if (name == f.name) flag = &f;
    if (!flag) {
      parsed.error = "unknown option --" + name;
      return parsed;
    }
    std::string value;
    // A switch given a value, such as "--quiet=yes", is an error rather than being ignored.
    if (eq != std::string::npos) {
      if (!flag->takes_value) {
        parsed.error = "--" + name + " takes no value";
        return parsed;
      }
      value = arg.substr(eq + 1);
    } else if (flag->takes_value) {
      if (i + 1 >= args.size()) {
        parsed.error = "--" + name + " needs a value";
        return parsed;
      }
      // The next argument is taken as is, even when it starts with "--": "--id-prefix --quiet"
      // sets the prefix to "--quiet".
      value = args[++i];
    }
    if (std::string problem = flag->apply(o, value); !problem.empty()) {
      // For example: "--rate wants a number from 0 to 1e+07, not 'x'".
      parsed.error = "--" + name + " " + problem + ", not '" + value + "'";
      return parsed;
    }
  }
  // Checked only when burst-every is positive; with every 10 s, a hold of 8 s is over 7 s and
  // refused.
  if (o.field.burst_every_s > 0 && o.field.burst_hold_s > 0.7 * o.field.burst_every_s) {
    parsed.error = "--burst-hold must be at most 70 % of --burst-every";
    return parsed;
  }
  parsed.options = std::move(o);
  return parsed;
}

double run_bound_s(const Options& o) {
  // --duration wins over --count. With "--count 100 --rate 5" the bound is 100/5 + 60 = 80 s; with
  // rate 0 it is 600 s; with neither flag it is 60 s.
  if (o.duration_s > 0) return o.duration_s;
  if (o.count > 0) return o.field.rate > 0 ? static_cast<double>(o.count) / o.field.rate + 60 : 600;
  return 60;
}

std::string usage_text() {
  // The defaults stated here are plain text, not read from Options or the flag table.
  return R"(Usage: nh3-boards [options]

Plays a fleet of NH3 sensor boards against a station. Each board finds the station with the
"HELLO_NH3:" discovery request (or is given its port), then streams telemetry (one JSON object
per line over TCP, or one per WebSocket message) at its own rate, until the run's bound.
Nothing is sent anywhere but the target (127.0.0.1 unless --target says otherwise).

Fleet
  --boards N            boards to play (default 3)
  --rate R              records per second and board (default 1; 0: as fast as possible)
  --count N             stop each board after N valid records
  --duration S          stop after S seconds (default 60; with --count alone, the expected
                        time plus 60 s)
  --seed N              seed of every value and every fault (default 1)
  --id-prefix TEXT      device ids are TEXT001, TEXT002, ... (default SIM-)

Station
  --target ADDR         IPv4 address of the station, or a broadcast address for discovery
                        (default 127.0.0.1)
  --transport tcp|ws    TCP lines or WebSocket messages (default tcp)
  --discovery on|off    ask for the TCP port with "HELLO_NH3:" and take the station's address
                        from the reply (default on)
  --disc-port N         discovery port (default $DISC_PORT, else 50000)
  --tcp-port N          TCP port when discovery is off (default $TCP_PORT, else 7000)
  --ws-port N           WebSocket port (default $WS_PORT, else 80)
  --ws-path PATH        WebSocket request path (default /ws)

Field faults (all off by default)
  --odd-ids             3 boards in 4 get ids with "/", dots only, or non-ASCII letters
  --bad-lines F         chance that a bad line comes before a record (0 to 1)
  --bad-kinds LIST      kinds of bad lines: json,object,utf8 (default all three); a value
                        that is not an object makes the station close the connection, and the
                        board then reconnects
  --missing-keys F      chance that a record lacks one to three keys (never deviceId)
  --drift-ppm X         each board's counter runs fast or slow by up to X ppm
  --reboot-every S      each board reboots about every S s: counter back near 0, new
                        discovery and connection
  --reconnect-every S   each board closes its connection and opens a new one about every S s
  --silent N            N more connections that open and never send anything
  --burst-every S       about every S s each board holds its records back ...
  --burst-hold S        ... for S s, then sends them all at once (default 3)

Output
  --report PATH         write a JSON report: the counts of the summary and, per board, the
                        ts_ms of every valid record sent ("" when the key was left out)
  --quiet               print the summary only
  --help                show this text

The summary at the end gives the records sent per board and in all, the bad lines by kind and
the errors. Exit status: 0 when every board sent without error, 1 otherwise, 2 for bad options.
)";
}

}  // namespace nh3::boards
