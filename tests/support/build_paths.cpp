#include "tests/support/build_paths.h"

namespace kx::test {

// A build without the console, or without a program, leaves its function out: a test that needs it
// is not built there either.
#ifdef KX_SERVER_PROGRAM
std::string ServerProgram() { return KX_SERVER_PROGRAM; }
#endif
#ifdef KX_SERVICE_PROGRAM
std::string ServiceProgram() { return KX_SERVICE_PROGRAM; }
#endif
#ifdef KX_ADMIN_PROGRAM
std::string AdminProgram() { return KX_ADMIN_PROGRAM; }
#endif
std::string E2eDir() { return KX_E2E_DIR; }
std::string ReportGoldenDir() { return KX_REPORT_GOLDEN_DIR; }
std::string TestSupportDir() { return KX_TEST_SUPPORT_DIR; }
std::string DocumentTestData() { return KX_DOCUMENT_TESTDATA; }
#ifdef KX_PAM_CHECK_PROGRAM
std::string PamCheckProgram() { return KX_PAM_CHECK_PROGRAM; }
#endif

}  // namespace kx::test
