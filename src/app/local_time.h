// Text forms of local wall-clock times. The journal writes times as
// "YYYY-MM-DDTHH:MM:SS.mmm": ISO 8601 without zone, the fraction cut (not rounded) to milliseconds.
#pragma once

#include <string>

#include "app/platform.h"

namespace nh3 {

// True when the time lies in years 1 to 9999, the range that has a four-digit ISO form.
bool is_representable(LocalTime t);

// "2024-05-17T14:03:07.250". The time must be representable.
std::string format_iso_ms(LocalTime t);

}  // namespace nh3
