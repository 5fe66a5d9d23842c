#include "support/test_paths.h"

// Q7_TEST_TREE_DIR and Q7_TEST_SOURCE_DIR are set on this file alone
// (tests/CMakeLists.txt).
const std::string& Q7Test_TreeDir() {
  static const std::string dir = Q7_TEST_TREE_DIR;
  return dir;
}

const std::string& Q7Test_SourceDir() {
  static const std::string dir = Q7_TEST_SOURCE_DIR;
  return dir;
}
