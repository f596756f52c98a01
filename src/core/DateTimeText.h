#pragma once
// Date and time texts are always made with these explicit patterns (the
// program's fixed formats), never with the locale's own.

namespace quorvel {

inline constexpr char kDateFormat[] = "yyyy-MM-dd";
inline constexpr char kTimeFormat[] = "HH:mm:ss";
inline constexpr char kDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

}  // namespace quorvel
