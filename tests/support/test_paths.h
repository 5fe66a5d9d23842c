// The folders a test program reads outside its own install folder: the
// build tree it was built in (the built-in content's "zone/", the test key
// pair in "testkey/", the tools) and the source tree (fixtures kept beside
// the tests). Both are compiled into one small object per build tree
// (q7_test_paths), never into the tests' own objects, so that a test's
// object is the same in every clone and the compiler cache serves it to a
// clone at any path.
#pragma once

#include <string>

// The build tree's root folder, without a trailing slash.
const std::string& Q7Test_TreeDir();
// The source tree's root folder, without a trailing slash.
const std::string& Q7Test_SourceDir();
