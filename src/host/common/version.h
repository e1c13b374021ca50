/*
 * Declares the version string as a single inline constant.
 */
#pragma once

namespace korvai::host {
inline constexpr const char* kVersion = "0.1.0";
}  // namespace korvai::host
