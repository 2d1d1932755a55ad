// The options that each program's help lists are the options that its man page lists, with the
// same argument names: the help and docs/*.1 are written by hand, and one must not drift from the
// other. Only the names are compared, so that either may be reworded freely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_dravik.h"

namespace {

std::string man_page(const std::string& name) {
  std::string text = read_whole_file(std::string(DRAVIK_SOURCE_DIR) + "/docs/" + name);
  EXPECT_FALSE(text.empty()) << "no docs/" << name;
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The source lines of the section `.SH NAME`, up to the next section.
std::vector<std::string> section(const std::vector<std::string>& page, const std::string& name) {
  std::vector<std::string> lines;
  bool in_section = false;
  for (const std::string& line : page) {
    if (line.rfind(".SH", 0) == 0) {
      in_section = line == ".SH " + name;
    } else if (in_section) {
      lines.push_back(line);
    }
  }
  EXPECT_FALSE(lines.empty()) << "no section " << name;
  return lines;
}

// The text that a line of roff shows: the arguments of a font request (.B, .BR, .IR ...) joined
// without spaces, as the fonts alternate, and the escapes for fonts, dashes and spaces resolved.
std::string rendered(const std::string& line) {
  std::string text = line;
  if (line.size() > 1 && line[0] == '.' && std::isupper(static_cast<unsigned char>(line[1]))) {
    const std::string request = line.substr(1, line.find(' ') - 1);
    const bool font_request = request.find_first_not_of("BIR") == std::string::npos;
    if (!font_request || line.find(' ') == std::string::npos) return "";
    text.clear();
    bool quoted = false;
    for (std::size_t i = line.find(' ') + 1; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (c != ' ' || quoted) {
        text += c;
      }
    }
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char escape = text[++i];
    if (escape == 'f') {
      ++i;  // the font's letter
    } else if (escape == '(') {
      const std::string glyph = text.substr(i + 1, 2);
      out += glyph == "aq" ? "'" : glyph == "bu" ? "*" : "?";
      i += 2;
    } else if (escape == 'e') {
      out += '\\';
    } else if (escape != '&') {
      out += escape;  // \- and "\ "
    }
  }
  return out;
}

// One option as a help or a man page gives it: its names and the name of its argument, written as
// "--jobs, -j=N" whatever the order and the punctuation of the source.
std::string option_key(const std::string& listed) {
  std::set<std::string> names;
  std::set<std::string> arguments;
  std::istringstream entries(listed);
  for (std::string entry; std::getline(entries, entry, ',');) {
    entry.erase(0, entry.find_first_not_of(' '));
    const std::size_t split = entry.find_first_of("= ");
    names.insert(entry.substr(0, split));
    if (split != std::string::npos) arguments.insert(entry.substr(split + 1));
  }
  EXPECT_LE(arguments.size(), 1u) << "one option with two argument names: " << listed;
  std::string key;
  for (const std::string& name : names) key += (key.empty() ? "" : ", ") + name;
  if (!arguments.empty()) key += "=" + *arguments.begin();
  return key;
}

// The tags of the .TP (and .TQ) paragraphs of a man page's OPTIONS section.
std::set<std::string> man_page_options(const std::string& page) {
  std::set<std::string> options;
  const std::vector<std::string> lines = section(lines_of(page), "OPTIONS");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == ".TP" || lines[i] == ".TQ") options.insert(option_key(rendered(lines[i + 1])));
  }
  return options;
}

// The options of a GNU-style help: each line that begins, after a short indent, with a dash
// names them up to the first gap of two spaces.
std::set<std::string> help_options(const std::string& help) {
  std::set<std::string> options;
  for (const std::string& line : lines_of(help)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || start == 0 || start > 6 || line[start] != '-') continue;
    options.insert(option_key(line.substr(start, line.find("  ", start) - start)));
  }
  return options;
}

std::vector<std::string> missing_from(const std::set<std::string>& from,
                                      const std::set<std::string>& what) {
  std::vector<std::string> missing;
  std::set_difference(what.begin(), what.end(), from.begin(), from.end(),
                      std::back_inserter(missing));
  return missing;
}

TEST(options_documented, dravik_tree_help_lists_the_options_of_its_man_page) {
  scratch_dir dir;
  const run_result help = run_dravik_tree(dir, {"--help"});
  ASSERT_EQ(help.status, 0);
  const std::set<std::string> in_help = help_options(help.out);
  const std::set<std::string> in_man = man_page_options(man_page("dravik-tree.1"));
  EXPECT_GE(in_help.size(), 10u);
  EXPECT_EQ(missing_from(in_man, in_help), std::vector<std::string>{})
      << "listed by --help, missing from OPTIONS in docs/dravik-tree.1";
  EXPECT_EQ(missing_from(in_help, in_man), std::vector<std::string>{})
      << "listed in OPTIONS of docs/dravik-tree.1, missing from --help";
}

// The one-letter options that `text` names, each as a word of its own ("-c", "[-q]", "-c|-h"),
// folded to lower case: dravik tells options apart by their second character alone, -c and -C
// alike.
std::set<std::string> one_letter_options(const std::string& text) {
  std::set<std::string> options;
  for (std::size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
    const auto letter = [&](std::size_t i) {
      return i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]));
    };
    const bool starts_word =
        at == 0 || std::string(" ,[|(").find(text[at - 1]) != std::string::npos;
    if (starts_word && letter(at + 1) && !letter(at + 2)) {
      options.insert(std::string("-") +
                     static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 1]))));
    }
  }
  return options;
}

// The options that the usage text names, in its synopsis, its explanations and its examples, are
// those that the man page's OPTIONS names, among them those it treats as any other option.
TEST(options_documented, dravik_usage_names_the_options_of_its_man_page) {
  scratch_dir dir;
  const run_result usage = run_dravik(dir, {"-h"});
  ASSERT_EQ(usage.status, 1);
  const std::set<std::string> in_usage = one_letter_options(usage.out);
  std::string man_text;
  for (const std::string& line : section(lines_of(man_page("dravik.1")), "OPTIONS")) {
    man_text += rendered(line) + "\n";
  }
  EXPECT_GE(in_usage.size(), 4u);
  EXPECT_EQ(one_letter_options(man_text), in_usage)
      << "the options named in OPTIONS of docs/dravik.1";
}

// The man page quotes the usage text in full; the program's own path stands for "program".
TEST(options_documented, dravik_man_page_quotes_the_usage_text) {
  scratch_dir dir;
  const run_result usage = run_dravik(dir, {"-h"});
  const std::vector<std::string> page = lines_of(man_page("dravik.1"));
  const auto start = std::find(page.begin(), page.end(), "syntax:");
  ASSERT_NE(start, page.end()) << "docs/dravik.1 quotes no usage text";
  std::string quoted = "\n";
  for (auto line = start; line != page.end() && *line != ".RE"; ++line) {
    std::string text = rendered(*line);
    if (text.rfind("program ", 0) == 0) text = dravik_path() + text.substr(7);
    quoted += text + "\n";
  }
  EXPECT_EQ(quoted, usage.out);
}

}  // namespace
