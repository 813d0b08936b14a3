# The test programs and the libraries compile in batches of files (CMake's unity build): alone, a
# file reads the standard library, GoogleTest, nlohmann/json, Boost.Asio or Qt again for a few
# hundred lines of its own and instantiates the same templates, and under the sanitizers most of the
# build's time went there. Files of one target share a batch, so their file-local names (anonymous
# namespaces, statics, constants) must differ from one file to the next, and a file-local helper
# must not overload a name that a later file of its batch calls.
option(KX_UNITY_TESTS "Compile the test programs in batches of files" ON)
option(KX_UNITY_LIBRARIES "Compile the libraries (the product's and the tests' helpers) in batches of files" ON)

# Test files that share file-local names with another file of their program (fixtures and answer
# structs of the same name) compile alone, in their place, until their names are made distinct.
# None does now: a new test file names its helpers after what they are for in that file.
set(KX_UNITY_TESTS_ALONE)

# Library sources compiled alone, in their place, and why.
set(KX_UNITY_LIBRARIES_ALONE
    # Its anonymous namespace opens std::chrono, which would reach the files after it in a batch.
    core/base/date_time.cpp
    # Defines SD_JOURNAL_SUPPRESS_LOCATION before <systemd/sd-journal.h>: in a batch an earlier file
    # could have read the header without it, and the macro would reach the files after it.
    platform/event_log.cpp
    # The console tests' main(): in a batch it would come along into every program that links
    # another helper of its library (the scenes program has a main of its own).
    tests/support/console/qt_test_runner.cpp)

# kx_unity_build(<targets> <pattern> <alone>)
# Compiles the targets named by the global property <targets> in batches of files (CMake's unity
# build in GROUP mode): their sources whose names match <pattern> go into groups of eight by their
# place in the target's list of sources. The files of the list <alone> (paths from the checkout)
# compile alone but keep their places, so that taking a file out of the batches leaves the other
# groups as they were. A target with fewer than two files to batch compiles as it is.
function(kx_unity_build targets pattern alone)
  list(TRANSFORM alone PREPEND ${PROJECT_SOURCE_DIR}/)
  get_property(names GLOBAL PROPERTY ${targets})
  foreach(target IN LISTS names)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(batched 0)
    set(place 0)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "${pattern}")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${source})
        set(source ${source_dir}/${source})
      endif()
      if(NOT source IN_LIST alone)
        math(EXPR group "${place} / 8")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${group})
        math(EXPR batched "${batched} + 1")
      endif()
      math(EXPR place "${place} + 1")
    endforeach()
    if(batched LESS 2)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # Inside a batch every file but the first counts as included, and GCC then warns of classes
    # whose members use that file's anonymous namespace: harmless, each class lives in one object.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endforeach()
endfunction()

# The test programs (KX_TEST_PROGRAMS, KX_CONSOLE_TEST_PROGRAMS) and the libraries of
# kx_add_library and kx_add_console_library (KX_LIBRARIES) and the tests' helpers
# (KX_SUPPORT_LIBRARIES, which tests/support fills). Qt's generated sources (moc, rcc, translations)
# are added after this and compile on their own; a source's "#include <name>.moc" comes along
# inside its batch.
function(kx_unity_builds)
  if(KX_UNITY_TESTS)
    kx_unity_build(KX_TEST_PROGRAMS "_test\\.cpp$" "${KX_UNITY_TESTS_ALONE}")
    kx_unity_build(KX_CONSOLE_TEST_PROGRAMS "_test\\.cpp$" "${KX_UNITY_TESTS_ALONE}")
  endif()
  if(KX_UNITY_LIBRARIES)
    kx_unity_build(KX_LIBRARIES "\\.cpp$" "${KX_UNITY_LIBRARIES_ALONE}")
    kx_unity_build(KX_SUPPORT_LIBRARIES "\\.cpp$" "${KX_UNITY_LIBRARIES_ALONE}")
  endif()
endfunction()
