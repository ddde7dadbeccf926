#pragma once

// The executable's version record; orvisk.desktop carries the same values.
namespace version {
inline constexpr char fileVersion[] = "1.0.1.0";
inline constexpr char productVersion[] = "1.0.0.0";
inline constexpr char productName[] = "Orvisk";
inline constexpr char fileDescription[] = "Orvisk";
} // namespace version
