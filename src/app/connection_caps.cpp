#include "app/connection_caps.h"

#include <algorithm>

namespace nh3::app {

namespace {
constexpr std::size_t kFewest = 4;  // a limit below the reserve still lets a few boards in
constexpr std::size_t kMostTcp = 1024;
constexpr std::size_t kMostWs = 1024;
constexpr std::size_t kMostHttp = 256;
}  // namespace

ground::ConnectionCaps connection_caps(std::size_t descriptor_limit) {
  const std::size_t shared = descriptor_limit > kReservedDescriptors ? descriptor_limit - kReservedDescriptors : 0;
  return {std::clamp(shared / 2, kFewest, kMostTcp), std::clamp(shared / 4, kFewest, kMostWs),
          std::clamp(shared / 4, kFewest, kMostHttp)};
}

}  // namespace nh3::app
