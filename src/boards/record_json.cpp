#include "boards/record_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>

namespace nh3::boards {

void append_record_json(std::string& out, const std::string& device_id, const Reading& r, std::uint16_t missing) {
  // One buffer and writer per thread, reused: a record costs no allocation once they have grown.
  thread_local rapidjson::StringBuffer buffer;
  thread_local rapidjson::Writer<rapidjson::StringBuffer> writer;
  buffer.Clear();
  writer.Reset(buffer);

  const double values[] = {0, r.freq_hz, r.r2_raw_ohm, r.r2_deriv_corr_ohm, r.r2_kalman_corr_ohm, r.kal_a0, r.kal_a1,
                           r.nh3_kal_ppb, r.nh3_deriv_ppb, r.t_c, r.rh_pct, r.p_hpa, r.vbat, r.soc};
  writer.StartObject();
  for (int i = 0; i < static_cast<int>(kRecordKeys.size()); ++i) {
    if (missing & (1u << i)) continue;
    const std::string_view key = kRecordKeys[static_cast<std::size_t>(i)];
    writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    if (i == 0) writer.Int64(r.ts_ms);
    else if (i == kDeviceIdKey) writer.String(device_id.data(), static_cast<rapidjson::SizeType>(device_id.size()));
    else {
      // Shortest text that reads back as the same double, in plain notation: RapidJSON's own
      // Double() is not always shortest ("-0.0018733999999999999" for -0.0018734).
      char number[64];
      const auto [end, ec] = std::to_chars(number, number + sizeof number, values[i], std::chars_format::fixed);
      if (ec == std::errc{}) writer.RawValue(number, static_cast<std::size_t>(end - number), rapidjson::kNumberType);
      else writer.Double(values[i]);  // beyond any value the model gives
    }
  }
  writer.EndObject();
  out.append(buffer.GetString(), buffer.GetSize());
}

}  // namespace nh3::boards
