#include "boards/fleet_runner.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <chrono>
#include <climits>
#include <memory>
#include <optional>

#include "boards/board_model.h"
#include "boards/field_faults.h"
#include "boards/record_json.h"

namespace nh3::boards {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

constexpr std::size_t kBatchLines = 256;          // lines per write at an unbounded rate
constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr auto kDiscoveryWait = 1s;               // a board repeats "HELLO_NH3:" this often
constexpr auto kRetryWait = 1s;                   // after a failed connection
constexpr auto kConnectTimeout = 3s;
constexpr auto kKickTimeout = 5s;                 // for the station to close after a bad value
constexpr auto kWriteGrace = 5s;                  // a write may outlast the run's bound by this
constexpr auto kCloseTimeout = 2s;
constexpr auto kSleepSlice = 250ms;               // sleeps wake this often to notice a signal
constexpr auto kProgressEvery = 10s;

struct Run {
  const Options& options;
  const std::function<void(const std::string&)>& log;
  bool keep_sent;
  asio::ip::address_v4 target;
  Clock::time_point start;
  Clock::time_point stop_at;
  bool interrupted = false;
  int boards_running = 0;
  FleetResult result;

  bool over() const { return interrupted || Clock::now() >= stop_at; }
  bool websocket() const { return options.transport == Transport::ws; }
  void say(const std::string& line) const {
    if (!options.quiet) log("[BOARDS] " + line);
  }
};

// One connection of a board: a TCP stream, inside a WebSocket stream in WebSocket mode. Shared
// by the board's coroutine and the connection's reader (read_until_closed).
struct Link {
  std::unique_ptr<beast::tcp_stream> tcp;
  std::unique_ptr<websocket::stream<beast::tcp_stream>> ws;
  bool station_closed = false;  // the reader has seen the connection end
  asio::steady_timer reader_end;  // cancelled when the reader ends, to wake a waiter

  explicit Link(asio::any_io_executor ex) : reader_end(ex) {}
  beast::tcp_stream& lowest() { return ws ? beast::get_lowest_layer(*ws) : *tcp; }
};
using LinkPtr = std::shared_ptr<Link>;

// Lines waiting to be written on a board's connection, with what they count for.
struct Batch {
  std::string bytes;               // every line ends with a line feed
  std::vector<std::size_t> starts; // where each line begins (WebSocket sends one message per line)
  long long valid = 0;
  long long bad[3] = {};
  std::vector<std::string> ts;     // kept only for the report

  bool empty() const { return starts.empty(); }
  std::size_t lines() const { return starts.size(); }
  void clear() {
    bytes.clear();
    starts.clear();
    valid = 0;
    bad[0] = bad[1] = bad[2] = 0;
    ts.clear();
  }
};

std::string endpoint_text(const tcp::endpoint& ep) { return ep.address().to_string() + ":" + std::to_string(ep.port()); }

// Sleeps until t, the run's bound or a signal, whichever comes first.
awaitable<void> sleep_until(Run& run, Clock::time_point t) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    const auto now = Clock::now();
    if (run.over() || now >= t) co_return;
    timer.expires_at(std::min({t, run.stop_at, now + kSleepSlice}));
    co_await timer.async_wait(use_tuple);
  }
}

// "OK_NH3:{port}" -> the port.
std::optional<unsigned short> parse_discovery_reply(std::string_view reply) {
  constexpr std::string_view prefix = "OK_NH3:";
  if (reply.substr(0, prefix.size()) != prefix) return std::nullopt;
  reply.remove_prefix(prefix.size());
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(reply.data(), reply.data() + reply.size(), port);
  if (ec != std::errc{} || end != reply.data() + reply.size() || port == 0 || port > 65535) return std::nullopt;
  return static_cast<unsigned short>(port);
}

// Asks for the station with "HELLO_NH3:{id}" until a reply comes or the run ends. The station's
// address is the reply's source; the port is the announced TCP port (the WebSocket port is never
// announced, so WebSocket boards take it from the options).
awaitable<std::optional<tcp::endpoint>> discover(Run& run, BoardStats& st) {
  const auto ex = co_await asio::this_coro::executor;
  udp::socket socket(ex);
  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.set_option(asio::socket_base::broadcast(true), ec);
  if (ec) {
    run.say(st.device_id + ": cannot open a UDP socket: " + ec.message());
    ++st.discovery_unanswered;
    co_await sleep_until(run, run.stop_at);
    co_return std::nullopt;
  }
  const std::string hello = "HELLO_NH3:" + st.device_id;
  const udp::endpoint station(run.target, static_cast<unsigned short>(run.options.disc_port));
  bool told = false;
  asio::steady_timer timer(ex);
  while (!run.over()) {
    const auto deadline = Clock::now() + kDiscoveryWait;
    co_await socket.async_send_to(asio::buffer(hello), station, use_tuple);
    for (;;) {
      char reply[64];
      udp::endpoint sender;
      timer.expires_at(std::min(deadline, run.stop_at));
      auto got = co_await (socket.async_receive_from(asio::buffer(reply), sender, use_tuple) || timer.async_wait(use_tuple));
      if (got.index() == 1) break;
      const auto [rec_ec, n] = std::get<0>(got);
      if (rec_ec) break;  // an ICMP error, for instance: ask again after the pause
      if (const auto port = parse_discovery_reply(std::string_view(reply, n))) {
        const unsigned short to = run.websocket() ? static_cast<unsigned short>(run.options.ws_port) : *port;
        co_return tcp::endpoint(sender.address(), to);
      }
    }
    ++st.discovery_unanswered;
    if (!told) {
      run.say(st.device_id + ": no discovery reply from " + run.target.to_string() + ":" +
              std::to_string(run.options.disc_port) + " yet, asking again every second");
      told = true;
    }
    co_await sleep_until(run, deadline);
  }
  co_return std::nullopt;
}

// Keeps a read pending for the whole life of a connection: the WebSocket layer answers the
// station's pings only while reading, and the end of the connection is seen at once.
awaitable<void> read_until_closed(LinkPtr link) {
  if (link->ws) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await link->ws->async_read(buffer, use_tuple);
      if (ec) break;
      buffer.consume(n);
    }
  } else {
    char sink[256];  // the station never writes to a board; anything that comes is dropped
    for (;;) {
      auto [ec, n] = co_await link->tcp->async_read_some(asio::buffer(sink), use_tuple);
      if (ec) break;
    }
  }
  link->station_closed = true;
  link->reader_end.cancel();
}

// Opens a connection to the station (discovering it first when needed). Null when the run ended
// first; a failed attempt is counted and followed by a pause, then the caller tries again.
awaitable<LinkPtr> open_link(Run& run, BoardStats& st, std::optional<tcp::endpoint>& station, bool& told_failure) {
  if (!station) {
    if (run.options.discovery) station = co_await discover(run, st);
    else
      station = tcp::endpoint(run.target, static_cast<unsigned short>(
                                              run.websocket() ? run.options.ws_port : run.options.tcp_port));
    if (!station) co_return nullptr;
  }
  const auto fail = [&](const std::string& what, const boost::system::error_code& ec) {
    ++st.connect_failures;
    if (!told_failure) run.say(st.device_id + ": " + what + " " + endpoint_text(*station) + ": " + ec.message());
    told_failure = true;
  };
  const auto ex = co_await asio::this_coro::executor;
  auto link = std::make_shared<Link>(ex);
  link->tcp = std::make_unique<beast::tcp_stream>(ex);
  link->tcp->expires_after(kConnectTimeout);
  if (auto [ec] = co_await link->tcp->async_connect(*station, use_tuple); ec) {
    fail("cannot connect to", ec);
    if (run.options.discovery) station.reset();  // the station may have moved: ask again
    co_await sleep_until(run, Clock::now() + kRetryWait);
    co_return nullptr;
  }
  boost::system::error_code ignored;
  link->tcp->socket().set_option(tcp::no_delay(true), ignored);
  if (run.websocket()) {
    link->ws = std::make_unique<websocket::stream<beast::tcp_stream>>(std::move(*link->tcp));
    link->tcp.reset();
    link->ws->set_option(websocket::stream_base::decorator([id = st.device_id](websocket::request_type& req) {
      req.set("X-Device-Id", id);
      req.set(beast::http::field::user_agent, "nh3-boards");
    }));
    link->ws->text(true);
    link->ws->auto_fragment(false);
    const std::string host = station->address().to_string() + ":" + std::to_string(station->port());
    if (auto [ec] = co_await link->ws->async_handshake(host, run.options.ws_path, use_tuple); ec) {
      fail("WebSocket handshake failed with", ec);
      co_await sleep_until(run, Clock::now() + kRetryWait);
      co_return nullptr;
    }
  }
  link->lowest().expires_never();
  asio::co_spawn(ex, read_until_closed(link), asio::detached);
  ++st.connections;
  told_failure = false;
  run.say(st.device_id + " connected to " + endpoint_text(*station) + (run.websocket() ? " (ws)" : " (tcp)"));
  co_return link;
}

void drop_link(LinkPtr& link) {
  boost::system::error_code ignored;
  link->lowest().socket().close(ignored);
  link.reset();
}

// Writes the batch whole; on success counts it as sent. On failure the connection is dropped and
// the batch's records are counted as lost. A connection that the station has closed is dropped
// before anything is written into it, and the batch waits for the next one.
awaitable<void> flush(Run& run, LinkPtr& link, Batch& batch, BoardStats& st) {
  if (batch.empty()) co_return;
  if (link->station_closed) {
    ++st.closed_by_station;
    run.say(st.device_id + ": the station closed the connection");
    drop_link(link);
    co_return;
  }
  Link& l = *link;
  l.lowest().expires_at(std::max(run.stop_at, Clock::now()) + kWriteGrace);
  boost::system::error_code ec;
  if (l.ws) {
    for (std::size_t i = 0; i < batch.lines() && !ec; ++i) {
      const std::size_t begin = batch.starts[i];
      const std::size_t end = (i + 1 < batch.lines() ? batch.starts[i + 1] : batch.bytes.size()) - 1;  // no line feed
      std::tie(ec, std::ignore) = co_await l.ws->async_write(asio::buffer(batch.bytes.data() + begin, end - begin), use_tuple);
    }
  } else {
    std::tie(ec, std::ignore) = co_await asio::async_write(*l.tcp, asio::buffer(batch.bytes), use_tuple);
  }
  if (ec) {
    ++st.send_failures;
    st.lost += batch.valid;
    run.say(st.device_id + ": send failed (" + ec.message() + "), " + std::to_string(batch.valid) + " records lost");
    drop_link(link);
  } else {
    l.lowest().expires_never();
    st.records += batch.valid;
    for (int i = 0; i < 3; ++i) st.bad_lines[i] += batch.bad[i];
    if (run.keep_sent) st.sent_ts.insert(st.sent_ts.end(), batch.ts.begin(), batch.ts.end());
  }
  batch.clear();
}

// Orderly end of a connection: the TCP side is shut for sending (the station reads every line up
// to the end), a WebSocket gets the closing handshake.
awaitable<void> close_link(LinkPtr& link) {
  if (!link) co_return;
  if (link->ws && !link->station_closed) {
    link->lowest().expires_after(kCloseTimeout);
    co_await link->ws->async_close(websocket::close_code::normal, use_tuple);
  } else if (link->tcp) {
    boost::system::error_code ignored;
    link->tcp->socket().shutdown(tcp::socket::shutdown_send, ignored);
  }
  drop_link(link);
}

// After a line that makes the station end the connection: waits until it has (so that nothing
// more is written into a closing connection), then drops it.
awaitable<void> wait_for_station_close(LinkPtr& link) {
  if (!link->station_closed) {
    link->reader_end.expires_after(kKickTimeout);
    co_await link->reader_end.async_wait(use_tuple);
  }
  drop_link(link);
}

void start_line(Batch& batch) { batch.starts.push_back(batch.bytes.size()); }

awaitable<void> run_board(Run& run, const Board board, BoardStats& st) {
  const Options& o = run.options;
  const bool ws = run.websocket();
  const long long count = o.count > 0 ? o.count : LLONG_MAX;
  LinkPtr link;
  ConnectionEpoch link_epoch;
  std::optional<tcp::endpoint> station;
  bool told_failure = false;
  Batch batch;
  long long bad_done_for = -1;  // the bad line before this record has been written

  for (long long k = 0; k < count && !run.over();) {
    const double t = record_time_s(board, o.field.rate, k);
    if (o.field.rate > 0) {
      const auto due = run.start + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(release_time_s(board, t)));
      if (due > Clock::now()) {
        if (link) co_await flush(run, link, batch, st);
        co_await sleep_until(run, due);
        continue;
      }
    }
    const ConnectionEpoch epoch = connection_epoch(board, t);
    if (link && !(epoch == link_epoch)) {
      co_await flush(run, link, batch, st);
      co_await close_link(link);
      if (epoch.boot != link_epoch.boot && o.discovery) station.reset();  // a rebooted board asks again
    }
    if (!link) {
      link = co_await open_link(run, st, station, told_failure);
      if (!link) continue;
      link_epoch = epoch;
    }

    const LinePlan plan = line_plan(o.field, board, k);
    const Reading reading = reading_at(board, t);
    if (plan.bad_before != BadKind::none && bad_done_for != k) {
      start_line(batch);
      append_bad_line(batch.bytes, plan.bad_before, board, reading, k);
      batch.bytes.push_back('\n');
      ++batch.bad[bad_index(plan.bad_before)];
      bad_done_for = k;
      if (ends_connection(plan.bad_before, ws)) {
        // The line goes out last on its connection; record k goes on the next one.
        while (!batch.empty() && !run.over()) {
          if (!link) link = co_await open_link(run, st, station, told_failure);
          if (link) co_await flush(run, link, batch, st);
        }
        if (link) co_await wait_for_station_close(link);
        continue;
      }
    }
    start_line(batch);
    append_record_json(batch.bytes, board.device_id, reading, plan.missing);
    batch.bytes.push_back('\n');
    ++batch.valid;
    if (run.keep_sent) batch.ts.push_back(plan.missing & 1u ? std::string() : std::to_string(reading.ts_ms));
    ++k;
    if (batch.lines() >= kBatchLines || batch.bytes.size() >= kBatchBytes) co_await flush(run, link, batch, st);
  }
  if (link) co_await flush(run, link, batch, st);
  co_await close_link(link);
}

// A connection that opens like a board's and then never sends anything until the run ends.
awaitable<void> run_silent(Run& run, int index) {
  BoardStats& st = run.result.silent;
  BoardStats mine;
  mine.device_id = "SILENT-" + std::to_string(index + 1);
  std::optional<tcp::endpoint> station;
  bool told_failure = false;
  LinkPtr link;
  const auto done = [&] { return run.over() || run.boards_running == 0; };
  while (!done()) {
    if (link && link->station_closed) drop_link(link);  // closed by the station: open another
    if (!link) link = co_await open_link(run, mine, station, told_failure);
    else co_await sleep_until(run, Clock::now() + kSleepSlice);
  }
  co_await close_link(link);
  st.connections += mine.connections;
  st.discovery_unanswered += mine.discovery_unanswered;
  st.connect_failures += mine.connect_failures;
}

awaitable<void> report_progress(Run& run) {
  auto next = run.start + kProgressEvery;
  while (run.boards_running > 0 && !run.over()) {
    if (Clock::now() < next) {
      co_await sleep_until(run, std::min(next, Clock::now() + kSleepSlice));  // notice the boards' end
      continue;
    }
    long long records = 0, bad = 0, errors = 0;
    for (const auto& b : run.result.boards) {
      records += b.records;
      bad += b.bad_total();
      errors += b.errors();
    }
    const double s = std::chrono::duration<double>(Clock::now() - run.start).count();
    run.say(std::to_string(static_cast<long long>(s)) + " s: " + std::to_string(records) + " records sent, " +
            std::to_string(bad) + " bad lines, " + std::to_string(errors) + " errors");
    next += kProgressEvery;
  }
}

}  // namespace

FleetResult run_fleet(const Options& options, const std::function<void(const std::string&)>& log, bool keep_sent) {
  asio::io_context io(1);
  Run run{options, log, keep_sent, asio::ip::make_address_v4(options.target), Clock::now(), {}, false, 0, {}};
  run.stop_at = run.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(run_bound_s(options)));

  const int n = options.field.boards;
  run.result.boards.resize(static_cast<std::size_t>(n));
  run.boards_running = n;
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    run.interrupted = true;
    run.stop_at = Clock::now();  // writes under way get only their grace from now on
    log("[BOARDS] interrupted: closing the connections");
  });
  const auto board_done = [&](int index) {
    return [&, index](std::exception_ptr failure) {
      if (failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          ++run.result.boards[static_cast<std::size_t>(index)].send_failures;
          log("[BOARDS] " + run.result.boards[static_cast<std::size_t>(index)].device_id + ": stopped by " + e.what());
        }
      }
      if (--run.boards_running == 0) signals.cancel();
    };
  };
  for (int i = 0; i < n; ++i) {
    Board board = make_board(options.field, i);
    run.result.boards[static_cast<std::size_t>(i)].device_id = board.device_id;
    asio::co_spawn(io, run_board(run, std::move(board), run.result.boards[static_cast<std::size_t>(i)]), board_done(i));
  }
  for (int i = 0; i < options.silent; ++i) asio::co_spawn(io, run_silent(run, i), asio::detached);
  asio::co_spawn(io, report_progress(run), asio::detached);
  io.run();

  run.result.elapsed_s = std::chrono::duration<double>(Clock::now() - run.start).count();
  run.result.interrupted = run.interrupted;
  return std::move(run.result);
}

}  // namespace nh3::boards
