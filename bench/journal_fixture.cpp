/*
 * Builds live journal text in the writer's column order and text forms: journal_rows draws each
 * row's timing jitter and measurement noise from a generator seeded only by its arguments, so the
 * same call always gives the same text, and journal_text puts the live header and line end before
 * rows numbered from zero. Values follow a slow sine over the row index plus small uniform noise.
 */
#include "journal_fixture.h"

#include <cmath>
#include <random>

#include "ground/local_time.h"
#include "ground/number_text.h"
#include "ground/platform.h"
#include "journal/format.h"

namespace bench {

using namespace std::chrono;

namespace {
// Rounds to `places` decimals before taking the shortest text, so 1.23456 with 3 places gives
// 1.235.
std::string decimals(double v, int places) {
  const double scale = std::pow(10.0, places);
  return nh3::ground::format_double_shortest(std::round(v * scale) / scale);
}
}  // namespace

std::string journal_rows(const std::string& device, std::size_t rows, nh3::ground::LocalTime first, std::size_t first_index,
                         milliseconds step) {
  // The seed is first_index * 7919 + rows, so repeated calls with equal arguments give identical
  // rows.
  std::mt19937_64 rng(first_index * 7919 + rows);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string out;
  out.reserve(rows * 170);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t k = first_index + i;
    // u is in [0, 1), so t_pc lands 0..39 ms after its step mark and t_meas 3..7 ms before t_pc.
    const nh3::ground::LocalTime t_pc = first + step * static_cast<long long>(i) + milliseconds(static_cast<long long>(u(rng) * 40));
    const nh3::ground::LocalTime t_meas = t_pc - milliseconds(3 + static_cast<long long>(u(rng) * 5));
    // r swings 5000 around 150000 with a period of about 3142 rows (2π·500), plus under 50 of
    // noise.
    const double r = 150000 + 5000 * std::sin(static_cast<double>(k) / 500.0) + 50 * u(rng);
    out += nh3::ground::format_iso_ms(t_pc);
    out += ',';
    out += nh3::ground::format_iso_ms(t_meas);
    out += ',';
    // The counter column is 1000 * k + 17, so row k = 2 gives 2017.
    out += std::to_string(1000 * k + 17);
    // A braced list evaluates its elements left to right, so the draws from rng happen in field
    // order and the output stays reproducible.
    for (const std::string& field :
         {decimals(12345 + 3 * u(rng), 3), decimals(r, 2), decimals(r * 0.98, 2), decimals(r * 0.99, 2),
          decimals(0.00123 + 0.0001 * u(rng), 6), nh3::ground::format_double_shortest(1.5e-05), decimals(100 + 40 * u(rng), 2),
          decimals(95 + 40 * u(rng), 2), decimals(22 + 3 * u(rng), 2), decimals(40 + 10 * u(rng), 1),
          decimals(1013 + 2 * u(rng), 2), decimals(3.7 + 0.3 * u(rng), 3), std::to_string(60 + k % 40)}) {
      out += ',';
      out += field;
    }
    out += ',';
    out += device;
    out += ",tcp";
    out += nh3::ground::kLineEnd;
  }
  return out;
}

std::string journal_text(const std::string& device, std::size_t rows, nh3::ground::LocalTime first, milliseconds step) {
  std::string out(nh3::journal::kLiveHeader);
  out += nh3::ground::kLineEnd;
  return out + journal_rows(device, rows, first, 0, step);
}

}  // namespace bench
