# Helpers shared by every folder's CMakeLists.txt: warnings, sanitizers and
# one function per kind of target, so folders only declare what they build.

function(tyko_set_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TYKO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(TYKO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(TYKO_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# tyko_test(DIR <folder of *Test.cpp files>): one test executable per folder,
# each test case registered with CTest.
function(tyko_test dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  if(NOT sources)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${dir})
  string(REPLACE "/" "_" name "test_${rel}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE tyko_test_support GTest::gtest GTest::gtest_main)
  tyko_set_options(${name})
  # Labelled by folder, so that a run can pick folders (ctest -L).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS ${rel})
endfunction()

# tyko_benchmark(<source>): one Google Benchmark executable per source.
function(tyko_benchmark source)
  get_filename_component(name ${source} NAME_WE)
  add_executable(bench_${name} ${source})
  target_link_libraries(bench_${name} PRIVATE tyko::core benchmark::benchmark benchmark::benchmark_main)
  tyko_set_options(bench_${name})
endfunction()
