// "No change" for answers the page already holds. A reaction whose outputs no other reaction sets
// (render_tab: "tab-content") is marked `revisioned` in the reaction table. Its answers carry a
// revision, a digest of the answer body, in the response header X-Nh3-Revision; the page sends
// back the revision of the answer it last applied in the same request header, and when the new
// answer has that revision the server answers "no change" for every output instead, so the
// page redraws nothing. See docs/wire-answers.md.
#pragma once

#include <string>
#include <string_view>

namespace nh3::dashboard {

inline constexpr std::string_view kRevisionHeader = "X-Nh3-Revision";

// 16 lower-case hex digits of a 64-bit FNV-1a digest of the body.
std::string answer_revision(std::string_view body);

// [{"no_change":true}, ...], one entry per output.
std::string no_change_answer(std::size_t outputs);

}  // namespace nh3::dashboard
