#pragma once
// Where the tests find the built programs and the checkout's test scripts. Only build_paths.cpp has
// the paths on its compiler command line: a path there is part of ccache's key, so every test file
// that named a path itself compiled again in each new checkout folder.

#include <string>

namespace kx::test {

// The built kx_server, kx_service and kx_admin of this build tree.
std::string ServerProgram();
std::string ServiceProgram();
std::string AdminProgram();
// The end-to-end tests' folder in the checkout (their helper scripts).
std::string E2eDir();
// The console's report pages as they must come out (console/server/testdata).
std::string ReportGoldenDir();
// The helpers' folder in the checkout (tests/support: the mail and Graph peers' scripts).
std::string TestSupportDir();
// The stored documents the document tests read (core/storage/document/testdata).
std::string DocumentTestData();
// The child that runs a PAM account check under pam_wrapper (built with the REST tests).
std::string PamCheckProgram();

}  // namespace kx::test
