#include "common/own_names.h"

#include <gtest/gtest.h>

namespace kivra::run {
namespace {

// Only the names a temporary is given are taken for one: never the list of
// deletions, a message moved aside, kivra-send's list or counter, or a name
// another program chose.
TEST(OwnNamesTest, WhatIsATemporary) {
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {
      {".kivra-123-1", true},
      {".kivra-4294967295-1000001", true},
      {".kivra-1-", false},
      {".kivra--1", false},
      {".kivra-123", false},
      {".kivra-12a-1", false},
      {".kivra-deleting-801-2a", false},
      {".kivra-gone-1.MSG", false},
      {".kivra-setup-SETUP.FD-77", false},
      {".kivra_send_journal-12-1", false},
      {".kivra_send_codes", false},
      {"kivra-123-1", false},
      {"1.MSG", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::IsTemporaryName(c.name), c.temporary) << c.name;
  }
}

}  // namespace
}  // namespace kivra::run
