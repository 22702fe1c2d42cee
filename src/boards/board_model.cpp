#include "boards/board_model.h"

#include <algorithm>
#include <cmath>

#include "boards/sim_random.h"

namespace nh3::boards {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kBurstSlotS = 90;     // at most one NH3 burst starts per slot
constexpr double kBurstChance = 0.2;
constexpr double kBurstRiseS = 4, kBurstDecayS = 25;
constexpr double kSensorBeta = 0.6;     // R = R0 * (1 + ppm)^-beta
constexpr double kKalmanTauS = 300;    // convergence time of the humidity coefficients
constexpr double kOscR1Ohm = 10e3, kOscCF = 10e-9;

// x to the given number of decimals; dividing by the exact power of ten gives the double
// nearest to the decimal, so the shortest text of the result has at most that many decimals.
double round_to(double x, int decimals) {
  constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  return std::round(x * kScale[decimals]) / kScale[decimals];
}

// Noise of quantity q at time t, in standard deviations: the same for the same board, quantity
// and millisecond.
double noise(const Board& b, std::uint64_t q, double t) {
  const auto ms = static_cast<std::uint64_t>(std::llround(t * 1000));
  return bounded_gauss(hash_of(b.key, kSaltNoise + (q << 8), ms));
}

double nh3_bursts(const Board& b, double t) {
  double sum = 0;
  const auto slot = static_cast<long long>(std::floor(t / kBurstSlotS));
  for (long long s = slot - 3; s <= slot; ++s) {  // a burst has faded to nothing after 3 slots
    if (s < 0) continue;
    const std::uint64_t h = hash_of(b.key, kSaltNh3Burst, static_cast<std::uint64_t>(s));
    if (unit(h) >= kBurstChance) continue;
    const double start = (static_cast<double>(s) + unit(mix64(h))) * kBurstSlotS;
    if (t < start) continue;
    const double peak = b.nh3_base_ppb * (1 + 4 * unit(mix64(h + 7)));
    const double age = t - start;
    sum += peak * (1 - std::exp(-age / kBurstRiseS)) * std::exp(-age / kBurstDecayS);
  }
  return sum;
}

double ppb_from_resistance(double r, double r0) {
  const double ppm = std::pow(r0 / r, 1 / kSensorBeta) - 1;
  return std::max(0.0, ppm * 1000);
}

}  // namespace

double true_nh3_ppb(const Board& b, double t) {
  const double slow = 1 + 0.25 * std::sin(kTwoPi * t / 1800 + b.phase[3]) + 0.1 * std::sin(kTwoPi * t / 311 + b.phase[4]);
  return std::max(0.0, b.nh3_base_ppb * slow * (1 + 0.01 * noise(b, 1, t)) + nh3_bursts(b, t));
}

Reading reading_at(const Board& b, double t) {
  Reading r;

  // Counter: the boot in force at t and the uptime since it, seen through the board's crystal.
  r.boot = events_until(b.reboots, t);
  const double uptime_s = r.boot == 0 ? b.boot_age_s + t : t - event_time(b.reboots, r.boot);
  r.ts_ms = static_cast<long long>(std::floor(uptime_s * 1000 * (1 + b.drift))) +
            (r.boot == 0 ? 0 : kBootToFirstRecordMs);

  // Environment.
  const double temp = b.temp_base_c + b.temp_swing_c * std::sin(kTwoPi * t / b.temp_period_s + b.phase[0]) +
                      0.3 * std::sin(kTwoPi * t / 173 + b.phase[1]) + 0.03 * noise(b, 2, t);
  const double rh = std::clamp(b.rh_base_pct - 2.0 * (temp - b.temp_base_c) +
                                   4 * std::sin(kTwoPi * t / 2400 + b.phase[2]) + 0.2 * noise(b, 3, t),
                               5.0, 98.0);
  const double pressure = b.p_base_hpa + 3 * std::sin(kTwoPi * t / 7200 + b.phase[5]) + 0.05 * noise(b, 4, t);
  const double nh3 = true_nh3_ppb(b, t);

  // Sensor: NH3 lowers the resistance, humidity scales it, ageing drifts it.
  const double r_true = b.r0_ohm * std::pow(1 + nh3 / 1000, -kSensorBeta);
  const double humidity = 1 + b.hum_c0 + b.hum_c1 * rh;
  const double aging = 1 + b.aging_per_s * (b.boot_age_s + t);
  const double r_raw = r_true * humidity * aging * (1 + 0.002 * noise(b, 5, t));

  // Board's corrections: Kalman humidity coefficients converge from their start values after
  // each boot; the drift correction knows the ageing to within a little.
  const double converge = std::exp(-std::max(0.0, uptime_s) / kKalmanTauS);
  r.kal_a0 = round_to(b.hum_c0 + (b.kal_a0_start - b.hum_c0) * converge, 6);
  r.kal_a1 = round_to(b.hum_c1 + (b.kal_a1_start - b.hum_c1) * converge, 7);
  const double r_kal = r_raw / (1 + r.kal_a0 + r.kal_a1 * rh);
  const double r_der = r_raw / (aging * (1 + 0.001 * noise(b, 6, t)));

  r.r2_raw_ohm = round_to(r_raw, 1);
  r.r2_kalman_corr_ohm = round_to(r_kal, 1);
  r.r2_deriv_corr_ohm = round_to(r_der, 1);
  r.nh3_kal_ppb = round_to(ppb_from_resistance(r_kal, b.r0_ohm), 1);
  r.nh3_deriv_ppb = round_to(ppb_from_resistance(r_der, b.r0_ohm), 1);
  r.freq_hz = round_to(1.44 / ((kOscR1Ohm + 2 * r_raw) * kOscCF), 2);
  r.t_c = round_to(temp, 2);
  r.rh_pct = round_to(rh, 1);
  r.p_hpa = round_to(pressure, 2);

  // Battery: the state of charge falls steadily; the voltage follows it with a little noise.
  const double soc = std::clamp(b.soc_start_pct - b.soc_drain_pct_per_h * t / 3600, 0.0, 100.0);
  r.soc = round_to(soc, 1);
  r.vbat = round_to(3.30 + 0.88 * std::pow(soc / 100, 0.8) + 0.004 * noise(b, 7, t), 3);
  return r;
}

}  // namespace nh3::boards
