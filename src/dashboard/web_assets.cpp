#include "dashboard/web_assets.h"

#include <boost/beast/zlib/inflate_stream.hpp>
#include <map>
#include <stdexcept>

#include "ground/thread_annotations.h"

namespace nh3::dashboard {

const WebAsset* find_web_asset(std::string_view path) {
  for (const auto& asset : web_assets())
    if (asset.path == path) return &asset;
  return nullptr;
}

std::string gunzip(std::string_view gzip) {
  namespace zlib = boost::beast::zlib;
  // Header: magic, deflate, no flags (the generator writes none); trailer: CRC-32 and size.
  if (gzip.size() < 18 || static_cast<unsigned char>(gzip[0]) != 0x1f || static_cast<unsigned char>(gzip[1]) != 0x8b ||
      gzip[2] != 8 || gzip[3] != 0)
    throw std::runtime_error("not a plain gzip stream");
  const auto* trailer = reinterpret_cast<const unsigned char*>(gzip.data() + gzip.size() - 4);
  const std::size_t size = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (std::size_t{trailer[3]} << 24);
  std::string out(size, '\0');
  zlib::inflate_stream inflater;
  zlib::z_params params;
  params.next_in = gzip.data() + 10;
  params.avail_in = gzip.size() - 18;
  params.next_out = out.data();
  params.avail_out = out.size();
  boost::system::error_code ec;
  inflater.write(params, zlib::Flush::finish, ec);
  if (ec != zlib::error::end_of_stream || params.total_out != size) throw std::runtime_error("bad gzip stream");
  return out;
}

namespace {
// Each asset's content inflated on first demand, kept for good (entries are never removed, so a
// reference handed out stays valid).
ground::Mutex inflated_mutex;
std::map<const WebAsset*, std::string> inflated GUARDED_BY(inflated_mutex);
}  // namespace

const std::string& inflated_content(const WebAsset& asset) {
  ground::MutexLock lock(inflated_mutex);
  auto it = inflated.find(&asset);
  if (it == inflated.end()) it = inflated.emplace(&asset, gunzip(asset.gzip)).first;
  return it->second;
}

}  // namespace nh3::dashboard
