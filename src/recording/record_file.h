// Record files: while a page records, the new rows of each selected device go to
// {record folder}/{device}/{YYYYMMDD}_{device}.csv, one file per device and day of measurement
// time, the device in its file-name-safe form. Layout and text forms: docs/file-formats.md.
// Header test-and-write and each append attempt hold file_mutex (app/file_append.h).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ground/platform.h"
#include "recording/row_form.h"

namespace nh3::recording {

inline constexpr std::string_view kRecordHeader =
    "t_meas,t_pc,ts_ms,freq_hz,nh3_kal_ppb,nh3_deriv_ppb,r2_raw_ohm,r2_kalman_corr_ohm,r2_deriv_corr_ohm,"
    "kal_a0,kal_a1,t_c,rh_pct,p_hpa,vbat,soc,deviceId";

// The device table columns of a record row, in kRecordHeader's order.
inline constexpr std::array<FieldSource, 17> kRecordFields = {{
    {"t_meas", FieldKind::time},   {"t_pc", FieldKind::time},      {"ts_ms", FieldKind::number},
    {"freq_hz", FieldKind::number}, {"nh3_kal", FieldKind::number}, {"nh3_der", FieldKind::number},
    {"r2_raw", FieldKind::number}, {"r2_kal", FieldKind::number},  {"r2_der", FieldKind::number},
    {"kal_a0", FieldKind::number}, {"kal_a1", FieldKind::number},  {"t_c", FieldKind::number},
    {"rh_pct", FieldKind::number}, {"p_hpa", FieldKind::number},   {"vbat", FieldKind::number},
    {"soc", FieldKind::number},    {"deviceId", FieldKind::text},
}};

// The record folder as the recording status names it: the folder field with a leading "~"
// (alone or before a path separator) replaced by the home folder; "." for an empty field or
// none. Not yet absolute.
std::string record_folder_text(const std::optional<std::string>& field);
std::filesystem::path record_folder(const std::optional<std::string>& field);

// Creates the record folder with its parents; false when it cannot be had as a folder.
bool prepare_record_folder(const std::filesystem::path& folder);

// {folder}/{device}/{day}_{device}.csv, absolute and normalised; the device in its
// file-name-safe form, the day eight digits (today's local date when not given).
std::filesystem::path record_path(const std::filesystem::path& folder, std::string_view device,
                                  std::optional<std::string_view> day = std::nullopt);
// The same with the device text taken as it is (the status's "<device>" example).
std::filesystem::path record_path_as_is(const std::filesystem::path& folder, std::string_view device_text,
                                        std::string_view day);

// Afterwards the file exists and begins with the header: its device folder is created (with
// parents), then under one hold of file_mutex a missing or empty file gets kRecordHeader with
// the line end as its whole content; a file with content is left alone, whatever it holds.
// Throws std::filesystem::filesystem_error / std::runtime_error when that cannot be done.
void ensure_record_header(const std::filesystem::path& path);

}  // namespace nh3::recording
