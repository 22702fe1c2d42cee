// Timing and reporting for the benchmark drivers: each figure is printed on one line next to the
// floor it is compared with, both measured in the same run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Wall time of one call of f, in milliseconds.
template <class F>
double time_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Best wall time in milliseconds of `runs` calls of f (after one warm-up call). The best of
// several runs is the figure least disturbed by other work on a shared machine.
template <class F>
double best_ms(int runs, F&& f) {
  f();
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, time_ms(f));
  return best;
}

// "name  figure  | floor  | ratio | goal  ok/MISSED"
inline void report(const std::string& name, double value, const std::string& unit, const std::string& floor_name,
                   double floor, const std::string& goal, bool met) {
  std::printf("%-44s %10.3f %-5s | %-26s %10.3f %-5s | %7.2fx | goal %-24s %s\n", name.c_str(), value, unit.c_str(),
              floor_name.c_str(), floor, unit.c_str(), floor > 0 ? value / floor : 0.0, goal.c_str(),
              met ? "ok" : "MISSED");
}

}  // namespace bench
