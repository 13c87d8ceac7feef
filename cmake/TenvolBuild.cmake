# Shared build rules: warnings, sanitizers, the 32-bit build, ccache, and the helpers that
# register tests, fuzz-corpus replays and benchmarks.

find_program(TENVOL_CCACHE ccache)
if(TENVOL_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${TENVOL_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${TENVOL_CCACHE})
endif()

add_compile_options(-Wall -Wextra -fno-omit-frame-pointer)

if(TENVOL_M32)
    # SSE2 arithmetic on 32-bit x86 too, so that kernels give the same bits as on x86-64.
    add_compile_options(-m32 -msse2 -mfpmath=sse)
    add_link_options(-m32)
endif()

if(TENVOL_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(TENVOL_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
elseif(NOT TENVOL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TENVOL_SANITIZE must be empty, address or thread")
endif()

# The fuzz build (scripts/fuzz: clang with TENVOL_LIBFUZZER=ON): every library gets libFuzzer's
# coverage instrumentation, so the fuzzer follows the paths taken inside the code it fuzzes, not
# only in the target's own file.
if(TENVOL_LIBFUZZER)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TENVOL_LIBFUZZER needs clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(Threads REQUIRED)

# GoogleTest: Debian's prebuilt libraries are 64-bit only, so the 32-bit build compiles the
# sources that libgtest-dev/libgmock-dev ship under /usr/src.
if(TENVOL_M32)
    if(NOT TARGET gtest)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endif()
    set(TENVOL_GTEST_MAIN gtest_main)
    set(TENVOL_GMOCK gmock)
else()
    find_package(GTest REQUIRED)
    set(TENVOL_GTEST_MAIN GTest::gtest_main)
    set(TENVOL_GMOCK GTest::gmock)
endif()
include(GoogleTest)

# Every test program that carries the label "threads" is also built and run under ThreadSanitizer.
add_custom_target(tenvol_thread_tests)

# tenvol_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...])
# One GoogleTest program; each of its tests becomes one ctest entry with the given labels.
function(tenvol_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${TENVOL_GMOCK} ${TENVOL_GTEST_MAIN} Threads::Threads)
    # CMake 3.25 splits a list value of PROPERTIES into separate arguments, which drops every label
    # after the first; so the labels travel as one comma-joined label ("base,threads"), which
    # ctest -L threads still matches as a regular expression.
    list(JOIN T_LABELS "," labels)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${labels}")
    if("threads" IN_LIST T_LABELS)
        add_dependencies(tenvol_thread_tests ${name})
    endif()
endfunction()

# tenvol_add_fuzz(NAME SOURCES a.cpp ... LIBS lib ... CORPUS dir)
# A fuzz target is one function `extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)`.
# In the fuzz build it links libFuzzer; otherwise a small driver replays every file of the
# committed seed corpus through it as one ctest entry.
function(tenvol_add_fuzz name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(TENVOL_LIBFUZZER)
        add_executable(${name} ${F_SOURCES})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        # What scripts/fuzz runs: the program and its seed corpus.
        file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}
            CONTENT "$<TARGET_FILE:${name}>\n${F_CORPUS}\n")
    else()
        add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/FuzzReplay.cpp)
        add_test(NAME ${name}.replay COMMAND ${name} ${F_CORPUS})
        set_tests_properties(${name}.replay PROPERTIES LABELS "fuzz")
    endif()
    target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
endfunction()

# tenvol_add_bench(NAME SOURCES a.cpp ... LIBS lib ...): a Google Benchmark program (scripts/bench)
# that names its build type in the context it prints.
function(tenvol_add_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES} ${PROJECT_SOURCE_DIR}/bench/BuildContext.cpp)
    target_compile_definitions(${name} PRIVATE TENVOL_BUILD_TYPE="$<IF:$<CONFIG:>,none,$<CONFIG>>")
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main Threads::Threads)
endfunction()
