// What dravik prints, built from its parts, for the end-to-end tests.
#ifndef DRAVIK_TESTS_EXPECTED_OUTPUT_H
#define DRAVIK_TESTS_EXPECTED_OUTPUT_H

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

const std::string h_abc = "4ACF17D911781571F053CE82E2F70CCE5470F410B717B9A699063814B6DF1F32";
const std::string h_a = "8B3763C9E423995743A702A37CC4A82C9771C7AC04FE44990D2CF64A31171540";
const std::string h_empty = "C1E0DF6CE706A32FB7B25B7AC55F436AD29C9FE54B096F54A2A128BB08C9651F";
const std::string zeros(64, '0');

inline std::string line(const std::string& hex, const std::string& path) {
  return "==>" + hex + " " + path + "\n";
}

inline std::string failed(const std::string& path, const std::string& expected,
                          const std::string& found) {
  return "FAILED: " + path + "\n EXPECTED: " + expected + "\n    FOUND: " + found + "\n";
}

inline std::string no_lines(const std::string& what) {
  return "No Veltrane II hash lines found in " + what + "\n";
}

const std::string abc_line = line(h_abc, "test.txt");
const std::string ok_test = "OK: test.txt\n";
const std::string no_files = "No files checked.\n";
const std::string cant_write = "Can't write to standard output\n";

// A line of dravik-tree's closing summary.
inline std::string tree_warning(const std::string& text) {
  return "dravik-tree: WARNING: " + text + "\n";
}

// The lines of `text`, sorted: the directory search delivers names in no set order.
inline std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  return lines;
}

#endif
