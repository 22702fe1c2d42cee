// The physics of one simulated board: what it measures and reports at a given moment. A pure
// function of the board (drawn from the seed) and the time: no state, no clock, no I/O.
//
// The model: a barn-like environment (temperature swinging over an hour or so, humidity moving
// against it, pressure wandering), NH3 with slow drifts and bursts that rise in seconds and fade
// over about half a minute, a metal-oxide sensor whose resistance falls with NH3, depends on
// humidity and drifts as it ages, the board's two corrections (a humidity model whose Kalman
// coefficients converge after each boot, and a drift correction), its 555-style oscillator, and a
// battery that slowly discharges.
#pragma once

#include "boards/fleet_plan.h"

namespace nh3::boards {

struct Reading {
  long long ts_ms = 0;  // the board's counter: ms since its boot, at its own (drifting) rate
  long long boot = 0;   // 0: the boot before the run; n: after the n-th reboot
  double freq_hz = 0;
  double r2_raw_ohm = 0;
  double r2_deriv_corr_ohm = 0;
  double r2_kalman_corr_ohm = 0;
  double kal_a0 = 0, kal_a1 = 0;
  double nh3_kal_ppb = 0, nh3_deriv_ppb = 0;
  double t_c = 0, rh_pct = 0, p_hpa = 0;
  double vbat = 0, soc = 0;
};

// Milliseconds from power-on to the first record of a boot.
inline constexpr long long kBootToFirstRecordMs = 1200;

// The reading of the board at t seconds after the start of the run (t >= 0), every value
// rounded to the precision a board prints.
Reading reading_at(const Board& board, double t);

// The NH3 concentration the sensor is exposed to at t, ppb (before any sensor effect).
double true_nh3_ppb(const Board& board, double t);

}  // namespace nh3::boards
