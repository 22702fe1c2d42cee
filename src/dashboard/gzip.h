// gzip (RFC 1952) of answer bodies, for clients that accept it. Boost.Beast's port of zlib's
// deflate, so the station needs no compression library of its own.
#pragma once

#include <string>
#include <string_view>

namespace nh3::dashboard {

// A whole gzip member: the 10-byte header without optional fields, raw deflate at `level`
// (1 fastest .. 9 smallest), CRC-32 and size. Its inverse is gunzip (web_assets.h).
std::string gzip(std::string_view data, int level = 6);

}  // namespace nh3::dashboard
