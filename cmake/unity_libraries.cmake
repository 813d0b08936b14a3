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

# Each library's sources go into batches of eight (kx_unity_batches). The libraries are those of
# kx_add_library and kx_add_console_library (KX_LIBRARIES) and the tests' helpers
# (KX_SUPPORT_LIBRARIES, which tests/support fills). Qt's generated sources (moc, rcc, translations)
# are added after this and compile on their own; a source's "#include <name>.moc" comes along
# inside its batch.
function(kx_unity_libraries)
  if(NOT KX_UNITY_LIBRARIES)
    return()
  endif()
  list(TRANSFORM KX_UNITY_LIBRARIES_ALONE PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE alone)
  get_property(libraries GLOBAL PROPERTY KX_LIBRARIES)
  get_property(support_libraries GLOBAL PROPERTY KX_SUPPORT_LIBRARIES)
  foreach(library IN LISTS libraries support_libraries)
    if(NOT TARGET ${library})
      continue()
    endif()
    kx_unity_batches(${library} "\\.cpp$" "${alone}" count)
    if(count LESS 2)
      continue()
    endif()
    set_target_properties(${library} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # Inside a batch every file but the first counts as included, and GCC then warns of classes
    # whose members use that file's anonymous namespace: harmless, each class lives in one object.
    target_compile_options(${library} PRIVATE -Wno-subobject-linkage)
  endforeach()
endfunction()
