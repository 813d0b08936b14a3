# Precompiled headers: the heavy third-party headers are parsed once per build configuration instead
# of once per source file. Every target of one kind reuses the header of a small owner target, as
# GCC accepts a precompiled header only under the compile flags it was made with:
#   library  - the libraries below the network layer: the standard library and nlohmann/json;
#   network  - the libraries that use Boost.Asio (they link Boost::headers), plus Asio;
#   test     - the test programs: the library set plus GoogleTest and GoogleMock; under the
#              sanitizers the unit tests are built at -O0 and the concurrency tests are not, so
#              those two get an owner each.
# Beast stays out: one source uses it, so a shared header would cost every other source its load.
# Off by default (KX_PRECOMPILED_HEADERS): with g++ 12 and the sanitizers, loading a header of
# 110-140 MB costs a source about as much CPU time as parsing what it holds, and more wall time on
# a busy machine, so the build got slower, not faster.

set(kx_pch_library
  <utility> <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread> <vector>
  <nlohmann/json.hpp>)
set(kx_pch_network ${kx_pch_library}
  <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp> <boost/asio/post.hpp> <boost/asio/read.hpp>
  <boost/asio/ssl.hpp> <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp> <boost/asio/thread_pool.hpp>
  <boost/asio/write.hpp>)
set(kx_pch_test ${kx_pch_library} <gtest/gtest.h> <gmock/gmock.h>)

# Whether <target> links <wanted>, directly or through the libraries it links.
function(kx_links_transitively target wanted out)
  set(seen "")
  set(queue ${target})
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue current)
    # An imported target found in a subdirectory is not a target here: match it by name.
    if(current STREQUAL wanted)
      set(found TRUE)
      break()
    endif()
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(private_links ${current} LINK_LIBRARIES)
      list(APPEND links ${private_links})
    endif()
    foreach(link IN LISTS links)
      if(link AND NOT link MATCHES "-NOTFOUND$" AND NOT link MATCHES "^\\$<")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The owner of one kind's precompiled header: an object library of one empty source.
function(kx_pch_owner kind)
  set(owner kx_pch_${kind})
  if(TARGET ${owner})
    return()
  endif()
  set(anchor ${PROJECT_BINARY_DIR}/precompiled_headers/${owner}.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Builds the precompiled header of ${owner}.\n")
  add_library(${owner} OBJECT ${anchor})
  if(kind MATCHES "^test")
    target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(${owner} PRIVATE ${kx_pch_test})
  elseif(kind STREQUAL "network")
    find_package(Boost 1.74 REQUIRED)
    target_link_libraries(${owner} PRIVATE Boost::headers OpenSSL::SSL)
    target_precompile_headers(${owner} PRIVATE ${kx_pch_network})
  else()
    target_precompile_headers(${owner} PRIVATE ${kx_pch_library})
  endif()
  target_link_libraries(${owner} PRIVATE nlohmann_json::nlohmann_json)
  if(kind STREQUAL "test_O0")
    target_compile_options(${owner} PRIVATE -O0)
  endif()
  if(CCACHE_PROGRAM)
    target_compile_options(${owner} PRIVATE -fpch-preprocess)
  endif()
endfunction()

function(kx_use_pch target kind)
  kx_pch_owner(${kind})
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM kx_pch_${kind} KX_PCH ON)
  # With ccache the preprocessed text names the header instead of holding it.
  if(CCACHE_PROGRAM)
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# Called once every library and test program exists.
function(kx_precompile_headers)
  if(NOT KX_PRECOMPILED_HEADERS OR CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY KX_LIBRARIES)
  foreach(library IN LISTS libraries)
    kx_links_transitively(${library} Boost::headers uses_asio)
    if(uses_asio)
      kx_use_pch(${library} network)
    else()
      kx_use_pch(${library} library)
    endif()
  endforeach()
  get_property(tests GLOBAL PROPERTY KX_TEST_PROGRAMS)
  foreach(test IN LISTS tests)
    get_target_property(options ${test} COMPILE_OPTIONS)
    if("-O0" IN_LIST options)
      kx_use_pch(${test} test_O0)
    else()
      kx_use_pch(${test} test)
    endif()
  endforeach()
endfunction()
