# The console (kx_admin): Qt 6 Widgets. Included only when the console is built, so the server's
# build never looks for Qt.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Test LinguistTools)
# QtTest's own definitions name the test's source and build folders; they serve QFINDTESTDATA and
# QTEST_MAIN, which these tests do not use. On every console test file's command line they were part
# of ccache's key, so a checkout in another folder compiled the console's tests and their
# precompiled headers again.
set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
# The Azure AD sign-in window's web view (console/server, and the screenshots of web views).
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineWidgets)

# moc reads every header a source includes, also those of the C++ library, though all it needs are
# Qt's macros and the file's own classes. Given the compiler's own include folders, as CMake passes
# them, it parsed <functional>, <memory>, ... again for every test source: two thirds of its time,
# which no cache saves in a fresh checkout. The wrapper leaves those folders out (moc skips an
# include it does not find) and writes the same output. Qt's own folders stay, wherever they are.
get_target_property(kx_moc Qt6::moc LOCATION)
get_target_property(kx_qt_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
set(kx_moc_dropped "")
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(NOT dir IN_LIST kx_qt_includes)
    list(APPEND kx_moc_dropped "\"-I${dir}\"")
  endif()
endforeach()
if(kx_moc_dropped)
  list(JOIN kx_moc_dropped "|" kx_moc_dropped)
  set(KX_MOC_WRAPPER ${PROJECT_BINARY_DIR}/moc_without_compiler_includes.sh)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/moc_without_compiler_includes.sh.in ${KX_MOC_WRAPPER} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
else()
  set(KX_MOC_WRAPPER ${kx_moc})
endif()

# Turns moc on for a target (every target that uses moc comes here), through the wrapper above.
# CMake 3.25's moc step under Ninja reruns only when a file it read before changes, so a source
# file added later never got its .moc. When a target's sources change, its moc step's stamp is
# removed at configure time, and the step runs again.
function(kx_automoc_follows_sources target sources)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOMOC_EXECUTABLE ${KX_MOC_WRAPPER})
  string(SHA1 digest "${sources}")
  if(NOT "${digest}" STREQUAL "${KX_AUTOMOC_SOURCES_${target}}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    set(KX_AUTOMOC_SOURCES_${target} ${digest} CACHE INTERNAL "")
  endif()
endfunction()

# kx_add_console_library(<target> DEPS <libs...> [TEST_DEPS <libs...>])
# kx_add_library's rules for a console folder, plus Qt's code generators (moc, rcc), the folder's
# German translations built in, and its tests: every *_test.cpp of the folder forms one QtTest
# program, run offscreen; *_display_test.cpp files are programs of their own, run under xvfb-run.
function(kx_add_console_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES AUTORCC ON)
  kx_automoc_follows_sources(${target} "${sources}")
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Qt6::Widgets Qt6::Svg)
  set_property(GLOBAL APPEND PROPERTY KX_LIBRARIES ${target})

  file(GLOB ts_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/translations/*.ts)
  if(ts_files)
    # The .qm files are built in as resources under :/i18n/, one per library.
    qt_add_translations(${target} TS_FILES ${ts_files} RESOURCE_PREFIX /i18n)
  endif()

  if(NOT KX_BUILD_TESTS OR KX_TSAN)
    return()
  endif()
  if(ts_files)
    # Every text of the folder has its German translation (scripts/update_translations.sh adds
    # new texts to the file).
    add_test(NAME ${target}_translations
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/update_translations.sh --check $<TARGET_FILE:Qt6::lupdate>
                     ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${target}_translations PROPERTIES LABELS unit)
  endif()
  set(unit_tests ${all_sources})
  list(FILTER unit_tests INCLUDE REGEX "_test\\.cpp$")
  set(display_tests ${unit_tests})
  list(FILTER display_tests INCLUDE REGEX "_display_test\\.cpp$")
  list(FILTER unit_tests EXCLUDE REGEX "_display_test\\.cpp$")
  set(test_libs ${target} ${ARG_TEST_DEPS} kx_console_test_support)
  if(unit_tests)
    add_executable(${target}_test ${unit_tests})
    kx_automoc_follows_sources(${target}_test "${unit_tests}")
    set_property(GLOBAL APPEND PROPERTY KX_CONSOLE_TEST_PROGRAMS ${target}_test)
    target_link_libraries(${target}_test PRIVATE ${test_libs})
    # Qt's headers dominate the compile time of the tests: one precompiled header, built with the
    # first console test program and reused by the others, whose flags are the same.
    get_property(pch_owner GLOBAL PROPERTY KX_CONSOLE_TEST_PCH)
    if(pch_owner)
      target_precompile_headers(${target}_test REUSE_FROM ${pch_owner})
    else()
      target_precompile_headers(${target}_test PRIVATE <QtWidgets> <QtTest> <memory> <string> <vector>)
      set_property(GLOBAL PROPERTY KX_CONSOLE_TEST_PCH ${target}_test)
    endif()
    # For ccache's preprocessor mode: the preprocessed text names the header instead of holding
    # all of Qt, and ccache hashes the precompiled header itself.
    if(CCACHE_PROGRAM)
      target_compile_options(${target}_test PRIVATE -fpch-preprocess)
    endif()
    if(KX_SANITIZE)
      target_compile_options(${target}_test PRIVATE -O0)
    endif()
    # A CTest test per test class (the runner runs the classes named on its command line), so that
    # the classes of one library run side by side rather than for minutes in one process. CMake
    # reads the classes from the sources again when one changes.
    foreach(unit_test ${unit_tests})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${unit_test})
      file(STRINGS ${unit_test} registrations REGEX "^KX_QTEST\\([A-Za-z0-9_]+\\)")
      foreach(registration ${registrations})
        string(REGEX REPLACE "^KX_QTEST\\(([A-Za-z0-9_]+)\\).*" "\\1" test_class "${registration}")
        add_test(NAME ${target}_test.${test_class} COMMAND ${target}_test ${test_class})
        # The classes run for seconds, the unit tests of the server for milliseconds: CTest, which has
        # no timings of its own in a fresh build folder, starts these first so that none of them
        # ends up running alone after the short tests.
        set_tests_properties(${target}_test.${test_class} PROPERTIES LABELS unit ENVIRONMENT "${KX_CONSOLE_TEST_ENV}"
                                                                     COST 100)
      endforeach()
    endforeach()
  endif()
  foreach(display_test ${display_tests})
    get_filename_component(name ${display_test} NAME_WE)
    add_executable(${target}_${name} ${display_test})
    kx_automoc_follows_sources(${target}_${name} "${display_test}")
    target_link_libraries(${target}_${name} PRIVATE ${test_libs})
    add_test(NAME ${target}_${name} COMMAND xvfb-run -a $<TARGET_FILE:${target}_${name}>)
    # On the X server xvfb-run starts: the common environment's offscreen platform is replaced.
    set_tests_properties(${target}_${name} PROPERTIES LABELS unit ENVIRONMENT
                                                      "KX_QT_DISPLAY=1;${KX_CONSOLE_TEST_ENV};QT_QPA_PLATFORM=xcb")
  endforeach()
endfunction()

# What every console test runs with: no display, Qt's and fontconfig's own one-time allocations
# kept out of LeakSanitizer's report (never ours), and a test function that hangs (a dialog
# nobody answers, a wait that never ends) ended by QtTest within two minutes, naming itself,
# rather than by CTest's time-out, which names nothing.
set(KX_CONSOLE_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "QTEST_FUNCTION_TIMEOUT=120000"
    "XDG_CONFIG_DIRS=${PROJECT_SOURCE_DIR}/tests/support/console/xdg"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/console/lsan_qt.supp:print_suppressions=0")

# The runner of the console's test programs.
if(KX_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/console ${PROJECT_BINARY_DIR}/tests/support/console)
endif()
