# The libraries compile in batches of files as the test programs do (cmake/unity_tests.cmake): a
# source alone reads the standard library, nlohmann/json, Boost.Asio or Qt again for a few hundred
# lines of its own, and under the sanitizers most of the build's time went there. Files of one
# library share a batch, so their file-local names (anonymous namespaces, statics, constants) must
# differ from one file to the next, and a file-local helper must not overload a name that a later
# file of its batch calls.
option(KX_UNITY_LIBRARIES "Compile the libraries (the product's and the tests' helpers) in batches of files" ON)

# Sources compiled alone, in their place, and why.
set(KX_UNITY_LIBRARIES_ALONE
    # Its anonymous namespace opens std::chrono, which would reach the files after it in a batch.
    core/base/date_time.cpp
    # Defines SD_JOURNAL_SUPPRESS_LOCATION before <systemd/sd-journal.h>: in a batch an earlier file
    # could have read the header without it, and the macro would reach the files after it.
    platform/event_log.cpp
    # The console tests' main(): in a batch it would come along into every program that links
    # another helper of its library (the scenes program has a main of its own).
    tests/support/console/qt_test_runner.cpp)

include(${CMAKE_CURRENT_LIST_DIR}/unity_batches.cmake)

# The libraries are those of kx_add_library and kx_add_console_library (KX_LIBRARIES) and the tests'
# helpers (KX_SUPPORT_LIBRARIES, which tests/support fills). Qt's generated sources (moc, rcc,
# translations) are added after this and compile on their own; a source's "#include <name>.moc"
# comes along inside its batch.
function(kx_unity_libraries)
  if(KX_UNITY_LIBRARIES)
    kx_unity_build(KX_LIBRARIES "\\.cpp$" "${KX_UNITY_LIBRARIES_ALONE}")
    kx_unity_build(KX_SUPPORT_LIBRARIES "\\.cpp$" "${KX_UNITY_LIBRARIES_ALONE}")
  endif()
endfunction()
