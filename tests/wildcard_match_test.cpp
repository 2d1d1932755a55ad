/*
 * Checks wildcard_match against a table of patterns, names and expected results, one call per row.
 * The rows are independent of each other and cover ASCII, well-formed UTF-8 and malformed bytes.
 */
#include "wildcard_match.h"

#include <gtest/gtest.h>

namespace {

TEST(wildcard_match, star_question_and_literal_characters) {
  const struct {
    // Backslash does not escape: "a\\*" is a, a backslash and a wildcard, so it matches "a\\b".
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "a", true},
      {"*", ".hidden", true},
      {"*", "", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.gz", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"a[1].txt", "a[1].txt", true},
      {"a[1].txt", "a1.txt", false},
      {"a\\b", "a\\b", true},
      {"ABC", "abc", false},
      {"*a*a*a*", "aaa", true},
      {"**?", "x", true},
      {"*?*?", "x", false},
      {"\xc3?", "\xc3\xa9", true},
      // The name's own characters are never wildcards.
      {"xa*", "xa*b", true},
      {"xa*b", "xa*b", true},
      {"x*", "x*", true},
      {"*b", "xa*b", true},
      {"a*", "*a", false},
      {"a?", "a?", true},
      {"?*", "*", true},
      {"a\\*", "a\\b", true},
      {"a\\?", "a\\*", true},
      {"a\\?", "ab", false},
      {"xa?b", "xa*", false},
      // "?" is one character: a whole UTF-8 sequence, or a byte that begins none.
      {"caf?.txt", "caf\xc3\xa9.txt", true},
      {"??.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt", true},
      {"?.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt", false},
      {"?", "\xf0\x9f\x98\x80", true},
      {"caf?.txt", "caf\xe9.txt", true},
      {"?", "\xe6\x97", false},
      {"??", "\xe6\x97", true},
      {"??", "\xc0\x80", true},
      {"???", "\xed\xa0\x80", true},
      {"a???", "a\xe0\x80\x80", true},
      {"c?", "c\xe0\x80\x80", false},
      {"?", "\xe0\xa0\x80", true},
      {"????", "\xf4\x90\x80\x80", true},
      {"????", "\xf0\x8f\xbf\xbf", true},
      {"?", "\xef\xbf\xbf", true},
      {"?", "\xf4\x8f\xbf\xbf", true},
      // A run of "*" never ends inside a character, so it cannot leave bytes for "?" to count.
      {"*??", "\xe6\x97\xa5", false},
      {"*?", "\xe6\x97\xa5", true},
      {"*\xa5", "\xe6\x97\xa5", false},
      {"a*?b",
       "a\xc3\xa9"
       "b",
       true},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT, so a failing row does not hide later ones.
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

}  // namespace
