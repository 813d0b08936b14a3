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

# Each program's test files go into batches of eight (kx_unity_batches).
function(kx_unity_tests)
  if(NOT KX_UNITY_TESTS)
    return()
  endif()
  list(TRANSFORM KX_UNITY_TESTS_ALONE PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE alone)
  get_property(programs GLOBAL PROPERTY KX_TEST_PROGRAMS)
  get_property(console_programs GLOBAL PROPERTY KX_CONSOLE_TEST_PROGRAMS)
  foreach(program IN LISTS programs console_programs)
    if(NOT TARGET ${program})
      continue()
    endif()
    set_target_properties(${program} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # Inside a batch every file but the first counts as included, and GCC then warns of test classes
    # whose members use that file's anonymous namespace: harmless, each class lives in one object.
    target_compile_options(${program} PRIVATE -Wno-subobject-linkage)
    kx_unity_batches(${program} "_test\\.cpp$" "${alone}" batched_count)
  endforeach()
endfunction()
