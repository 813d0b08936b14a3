# The test programs compile in batches of files (CMake's unity build): alone, each test file reads
# GoogleTest, Qt and the project's headers again and instantiates the same templates, which was
# most of the sanitizer build's time. Files of one program share a batch, so their file-local names
# (anonymous namespaces, statics) must differ from one file to the next.
option(KX_UNITY_TESTS "Compile the test programs in batches of files" ON)

# Test files that share file-local names with another file of their program (fixtures and answer
# structs of the same name) compile alone, in their place, until their names are made distinct.
# None does now: a new test file names its helpers after what they are for in that file.
set(KX_UNITY_TESTS_ALONE)

include(${CMAKE_CURRENT_LIST_DIR}/unity_batches.cmake)

function(kx_unity_tests)
  if(KX_UNITY_TESTS)
    kx_unity_build(KX_TEST_PROGRAMS "_test\\.cpp$" "${KX_UNITY_TESTS_ALONE}")
    kx_unity_build(KX_CONSOLE_TEST_PROGRAMS "_test\\.cpp$" "${KX_UNITY_TESTS_ALONE}")
  endif()
endfunction()
