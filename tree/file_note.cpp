#include "file_note.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char note_marker[] = "#: size=";
constexpr std::size_t note_marker_length = sizeof note_marker - 1;
constexpr std::int64_t ns_per_second = 1000000000;
constexpr std::int64_t seconds_per_day = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back: the civil
// calendar's arithmetic, so that no time zone or C library takes part.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Floor division: times before 1970 count down to their second.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Reads exactly `count` decimal digits at `at`; false if any is not a digit.
bool read_digits(const char*& at, const char* end, int count, std::int64_t& value) {
  if (end - at < count) {
    return false;
  }
  value = 0;
  for (int i = 0; i < count; ++i, ++at) {
    if (*at < '0' || *at > '9') {
      return false;
    }
    value = value * 10 + (*at - '0');
  }
  return true;
}

bool read_char(const char*& at, const char* end, char c) {
  if (at == end || *at != c) {
    return false;
  }
  ++at;
  return true;
}

}  // namespace

std::string note_line_text(const file_stamp& stamp) {
  // Counted down to the second before 1970, without a product that could overflow.
  std::int64_t seconds = stamp.modified_ns / ns_per_second;
  std::int64_t nanoseconds = stamp.modified_ns % ns_per_second;
  if (nanoseconds < 0) {
    nanoseconds += ns_per_second;
    --seconds;
  }
  const std::int64_t days = floor_div(seconds, seconds_per_day);
  const std::int64_t in_day = seconds - days * seconds_per_day;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  char text[96];
  std::snprintf(
      text, sizeof text, "%s%llu modified=%04lld-%02u-%02uT%02lld:%02lld:%02lld.%09lldZ\n",
      note_marker, static_cast<unsigned long long>(stamp.size), static_cast<long long>(year), month,
      day, static_cast<long long>(in_day / 3600), static_cast<long long>(in_day / 60 % 60),
      static_cast<long long>(in_day % 60), static_cast<long long>(nanoseconds));
  return text;
}

std::size_t note_line_length(const file_stamp& stamp) {
  // 64 bits of nanoseconds hold the years 1677 to 2262 alone: the time always takes as many bytes
  // as this one does, and only the size's digits vary.
  static constexpr char shape[] = "#: size= modified=1970-01-01T00:00:00.000000000Z\n";
  std::size_t digits = 1;
  for (std::uint64_t size = stamp.size; size >= 10; size /= 10) {
    ++digits;
  }
  return sizeof shape - 1 + digits;
}

std::optional<file_stamp> parse_note_line(const char* text, std::size_t length) {
  const char* at = text;
  const char* const end = text + length;
  if (length < note_marker_length || std::memcmp(text, note_marker, note_marker_length) != 0) {
    return std::nullopt;
  }
  at += note_marker_length;
  file_stamp stamp;
  const char* const size_begins = at;
  std::uint64_t size = 0;
  while (at != end && *at >= '0' && *at <= '9') {
    const unsigned digit = static_cast<unsigned>(*at - '0');
    if (size > (UINT64_MAX - digit) / 10) {
      return std::nullopt;
    }
    size = size * 10 + digit;
    ++at;
  }
  if (at == size_begins) {
    return std::nullopt;
  }
  stamp.size = size;
  static const char modified[] = " modified=";
  const std::size_t modified_length = sizeof modified - 1;
  if (static_cast<std::size_t>(end - at) < modified_length ||
      std::memcmp(at, modified, modified_length) != 0) {
    return std::nullopt;
  }
  at += modified_length;
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::int64_t nanoseconds = 0;
  if (!read_digits(at, end, 4, year) || !read_char(at, end, '-') ||
      !read_digits(at, end, 2, month) || !read_char(at, end, '-') ||
      !read_digits(at, end, 2, day) || !read_char(at, end, 'T') || !read_digits(at, end, 2, hour) ||
      !read_char(at, end, ':') || !read_digits(at, end, 2, minute) || !read_char(at, end, ':') ||
      !read_digits(at, end, 2, second) || !read_char(at, end, '.') ||
      !read_digits(at, end, 9, nanoseconds) || !read_char(at, end, 'Z') || at != end) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t days =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  std::int64_t check_year = 0;
  unsigned check_month = 0;
  unsigned check_day = 0;
  civil_from_days(days, check_year, check_month, check_day);
  // 31 February is no date.
  if (check_month != month || check_day != day) {
    return std::nullopt;
  }
  // A time that nanoseconds in 64 bits cannot hold is no note's.
  std::int64_t seconds = days * seconds_per_day + hour * 3600 + minute * 60 + second;
  // Before 1970 the fraction counts towards the second after, so that the earliest time that 64
  // bits hold is reached without passing it.
  if (seconds < 0 && nanoseconds > 0) {
    ++seconds;
    nanoseconds -= ns_per_second;
  }
  std::int64_t whole = 0;
  if (__builtin_mul_overflow(seconds, ns_per_second, &whole) ||
      __builtin_add_overflow(whole, nanoseconds, &stamp.modified_ns)) {
    return std::nullopt;
  }
  return stamp;
}

std::optional<file_stamp> note_tracker::take(const char* text, std::size_t length,
                                             bool is_check_line) {
  const bool starts_line = at_line_start_;
  const bool ends_line = length > 0 && text[length - 1] == '\n';
  at_line_start_ = ends_line;
  if (is_check_line) {
    std::optional<file_stamp> above;
    above.swap(note_);
    return above;
  }
  note_ = starts_line && ends_line ? parse_note_line(text, length - 1) : std::nullopt;
  return std::nullopt;
}
