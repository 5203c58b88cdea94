// Heavy generated test data (pages, encoded images) made once per build rather than once per
// test process: CTest runs every test case in a process of its own, so data that each test
// would generate again is made by the first process that asks and read back by the others.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// The bytes stored under `name` in the build's "testdata" folder (emptied at every build),
// made with `make` and stored first when they are not there yet. Safe between processes: the
// file appears whole (written aside, then renamed) or not at all. A name may hold '/'.
std::string cached_test_data(const std::string& name, const std::function<std::string()>& make);

// The folder itself (<build>/testdata).
std::string test_data_folder();

}  // namespace testsupport
