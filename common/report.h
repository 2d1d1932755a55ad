// Every message and every fixed format of both commands, written through the output unit.
#ifndef DRAVIK_REPORT_H
#define DRAVIK_REPORT_H

#include <cstdint>
#include <string>

#include "check_line.h"
#include "digest.h"
#include "out_of_resources.h"
#include "outcome.h"

// The check line for (value, path): marker, upper-case digits, a space, the path, a newline.
std::string check_line_text(const digest& value, const std::string& path);

// Generate mode: the check line, the message that explains it, or both.
void report_path(path_outcome outcome, const std::string& path, const digest& value);

// The message alone, where there is one.
void report_path_message(path_outcome outcome, const std::string& path);

// Check mode: "OK: %s" on standard output, or the three-line FAILED report on standard error
// after the message that explains it.
void report_check_line(line_outcome outcome, const check_entry& entry, const digest& actual);

// A check file that could not be opened or could not be read to its end; nothing otherwise.
void report_check_file(read_outcome outcome, const std::string& path);

// A file argument that names nothing there, or a directory that could not be searched.
void report_unopened_argument(const std::string& argument);

// "No files checked." and the usage text, then the end of the process with status 1.
[[noreturn]] void report_no_files_checked(const std::string& program_name);

// "No files checked." alone.
void report_nothing_checked();

// `what` names the check files that held no check line.
void report_no_check_lines(const std::string& what);

// The same, naming the one check-file argument as typed, or how many there were.
void report_no_check_lines_among(std::size_t check_file_arguments, const std::string& first);

// Writes the usage text to standard output and ends the process with status 1.
[[noreturn]] void print_usage(const std::string& program_name);

#endif
