# The libraries the core and the tests use. A native build takes Debian's
# packages; a cross build takes the header-only JSON library from the build
# machine's copy (only its own folder, so no other host header is seen) and
# builds GoogleTest from Debian's googletest sources.
find_package(Threads REQUIRED)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 REQUIRED)
  if(KESTRUNE_TESTS)
    find_package(GTest REQUIRED)
  endif()
  return()
endif()

find_path(KESTRUNE_HOST_NLOHMANN nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
set(kestrune_third_party ${CMAKE_BINARY_DIR}/third-party/include)
file(COPY ${KESTRUNE_HOST_NLOHMANN}/nlohmann DESTINATION ${kestrune_third_party})
add_library(kestrune_nlohmann_json INTERFACE)
target_include_directories(kestrune_nlohmann_json SYSTEM INTERFACE ${kestrune_third_party})
add_library(nlohmann_json::nlohmann_json ALIAS kestrune_nlohmann_json)

if(KESTRUNE_TESTS)
  set(KESTRUNE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KESTRUNE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
endif()
