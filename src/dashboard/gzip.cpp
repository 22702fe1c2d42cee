/*
 * Compresses a whole body in one call into a gzip member: a fixed header, then raw deflate output,
 * then a trailer of CRC-32 and input size.
 */
#include "dashboard/gzip.h"

#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>
#include <stdexcept>

namespace nh3::dashboard {

std::string gzip(std::string_view data, int level) {
  namespace zlib = boost::beast::zlib;
  zlib::deflate_stream deflater;
  deflater.reset(level, 15, 8, zlib::Strategy::normal);  // raw deflate: the gzip frame is ours
  // Sized for the worst case: the header, the deflater's upper bound and the 8-byte trailer. This
  // gives one finish call room for the whole stream.
  std::string out(10 + deflater.upper_bound(data.size()) + 8, '\0');
  const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};
  std::copy(header, header + 10, out.begin());
  zlib::z_params params;
  params.next_in = data.data();
  params.avail_in = data.size();
  params.next_out = out.data() + 10;
  params.avail_out = out.size() - 18;
  boost::system::error_code ec;
  deflater.write(params, zlib::Flush::finish, ec);
  // Any result other than end_of_stream means the deflate stream was not completed.
  if (ec != zlib::error::end_of_stream) throw std::runtime_error("deflate failed: " + ec.message());
  boost::crc_32_type crc;
  crc.process_bytes(data.data(), data.size());
  std::size_t at = 10 + params.total_out;
  const auto put32 = [&](std::uint32_t v) {
    // Least significant byte first.
    for (int i = 0; i < 4; ++i) out[at++] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put32(crc.checksum());
  put32(static_cast<std::uint32_t>(data.size()));
  out.resize(at);
  return out;
}

}  // namespace nh3::dashboard
