#include "extract/part_file.h"

#include <gtest/gtest.h>

namespace kivra::extract {
namespace {

// Only an earlier part file is replaced: empty, or beginning with "table"
// (every part file does, with or without /C); never a message, the setup
// or a sysop's file that a sender names.
TEST(PartFileTest, OnlyAPartFileMayBeReplaced) {
  struct Case {
    std::string_view first;
    std::uint64_t size;
    bool part;
  } cases[] = {
      {"", 0, true},
      {"table\r\n !\"#", 9000, true},
      {"table", 5, true},
      {"tablecloth", 10, true},
      {"tabl", 4, false},
      {"Table\r\n", 7, false},
      {" table", 6, false},
      {"TARVEX v1 A.UUA", 2000, false},  // a message
      {"#!/bin/sh\n", 10, false},
      {"", 190, false},  // a file that could not be read from its start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPartFile(c.first, c.size), c.part)
        << ::testing::PrintToString(c.first) << " " << c.size;
  }
}

}  // namespace
}  // namespace kivra::extract
