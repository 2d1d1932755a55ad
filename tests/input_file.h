// A scratch file for the tests of the check-file reader.
#ifndef DRAVIK_TESTS_INPUT_FILE_H
#define DRAVIK_TESTS_INPUT_FILE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "open_input.h"
#include "platform.h"

// A scratch file holding `content`, opened for the reader as check files are; removed when the
// object goes.
class input_file {
 public:
  explicit input_file(const std::string& content)
      : path_((std::filesystem::temp_directory_path() /
               ("dravik_reader_" + std::to_string(std::random_device{}()) +
                std::to_string(std::random_device{}())))
                  .string()) {
    std::ofstream(path_, std::ios::binary) << content;
    opened_ = open_input(path_, file);
    EXPECT_TRUE(opened_) << path_;
  }
  ~input_file() {
    if (opened_) platform::close_raw_input(file);
    std::remove(path_.c_str());
  }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  platform::raw_input file;

 private:
  std::string path_;
  bool opened_ = false;
};

#endif
