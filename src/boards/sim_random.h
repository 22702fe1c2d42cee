// Counter-based randomness for the board simulator: every draw is a hash of the board's key and
// of what is being drawn (a salt and an index or a time in ms), so a value depends only on the
// seed and the time it describes, never on the order in which values were asked for.
#pragma once

#include <cstdint>

namespace nh3::boards {

// splitmix64 finaliser: a bijective 64-bit mix with good avalanche.
constexpr std::uint64_t mix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

constexpr std::uint64_t hash_of(std::uint64_t key, std::uint64_t salt, std::uint64_t index = 0) {
  return mix64(mix64(key ^ mix64(salt)) ^ index);
}

// Uniform in [0, 1).
constexpr double unit(std::uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

// Roughly normal, mean 0, standard deviation 1, bounded by +-3.47 (sum of four uniforms):
// noise that can never push a value out of its plausible range.
constexpr double bounded_gauss(std::uint64_t h) {
  const double s = unit(mix64(h)) + unit(mix64(h + 1)) + unit(mix64(h + 2)) + unit(mix64(h + 3));
  return (s - 2.0) * 1.7320508075688772;
}

// What a draw is for; part of every hash so that draws never share a value.
enum Salt : std::uint64_t {
  kSaltBoard = 1,
  kSaltParam,
  kSaltNoise,
  kSaltNh3Burst,
  kSaltReboot,
  kSaltReconnect,
  kSaltHold,
  kSaltBadLine,
  kSaltBadKind,
  kSaltMissing,
};

}  // namespace nh3::boards
