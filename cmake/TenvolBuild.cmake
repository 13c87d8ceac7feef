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
    # g++ 12 reports std::optional reads as maybe-uninitialized once ThreadSanitizer instruments
    # them (an initialised optional built from designated initialisers, read with value_or): the
    # other trees keep the warning.
    add_compile_options(-fsanitize=thread -Wno-maybe-uninitialized)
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

# The trees that scripts/test builds stay free of warnings: there a warning in our code fails the
# build (GoogleTest's sources, above, keep their own).
if(TENVOL_WERROR)
    add_compile_options(-Werror)
endif()

# Every test program that carries the label "threads" is also built and run under ThreadSanitizer.
add_custom_target(tenvol_thread_tests)

# The trees that run the tests (the sanitizer and 32-bit builds) carry line tables only (-g1, after
# RelWithDebInfo's -g): sanitizer reports and stack traces still name function, file and line, and
# a source compiles about a third faster without the descriptions of types and variables.
if(TENVOL_SANITIZE OR TENVOL_M32)
    add_compile_options("$<$<CONFIG:RelWithDebInfo>:-g1>")
endif()

# The sanitizer trees build the libraries at -O1 (after RelWithDebInfo's -O2), the level the
# sanitizers' own documentation recommends: a library source compiles 10 to 20% faster under
# ASan+UBSan (ClassDefinition.cpp 5.8 s to 4.6 s), and the tests' long runs are in the signal
# kernels, whose own -O3 comes after this. The 32-bit tree keeps -O2: its tests run emulated.
if(TENVOL_SANITIZE)
    add_compile_options("$<$<CONFIG:RelWithDebInfo>:-O1>")
endif()

# Every tree links with LLVM's lld where it is installed (scripts/setup installs it): a program that
# links the model under ASan+UBSan takes about a third of GNU ld's time (model_tests: 6.8 s against
# 18.8 s), and every test program is linked in each of the three trees. TENVOL_LLD=OFF keeps the
# compiler's default linker.
option(TENVOL_LLD "Link with lld when the compiler can use it" ON)
if(TENVOL_LLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld TENVOL_HAVE_LLD)
    if(TENVOL_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# The ASan+UBSan tree links its programs at fixed addresses (-no-pie): as position-independent
# executables the model's programs carried four million relative relocations, which the loader
# applied page by page at every start (model_tests listed its tests in 1.9 s, 0.9 s without them),
# and every test entry and every engine a test starts is a program start. The objects stay as
# compiled; shared libraries keep their own position independence.
if(TENVOL_SANITIZE STREQUAL "address")
    add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()

# The test sources of the test build (RelWithDebInfo, as scripts/test builds) compile at -O0 with
# line tables only: the optimiser's and the debug-info writer's time on GoogleTest's expanded test
# bodies is most of a test source's compile time. Under ASan+UBSan a test source takes 40% less at
# -O0 than at -O1 (CompactBinary_test.cpp 13.6 s to 8.4 s, Node_test.cpp 8.4 s to 4.5 s): at -O1 the
# optimiser works through every inserted check. Sanitizer reports still name file and line. The
# code under test keeps its own flags. A precompiled header must be made with the options of the
# sources that use it, so its targets get these too.
function(_tenvol_test_compile_options target)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O0;-g1>")
endfunction()

# tenvol_test_support_library(<target>): a library that only tests link (test modules, stand-in
# servers) compiles as the test sources do; its own long loops, if any, belong in the code under test.
function(tenvol_test_support_library target)
    _tenvol_test_compile_options(${target})
endfunction()

# Precompiled GoogleTest header, compiled once per tree and reused by every test program: an object
# library compiled with the flags of the test programs. Executables and this library both go
# without CMake's position-independence flag (the compiler's default, PIE, applies to both), since a
# precompiled header made with -fPIC does not serve a -fPIE compile.
option(TENVOL_TEST_PCH "Precompile GoogleTest's header for the test programs" ON)
file(WRITE ${CMAKE_BINARY_DIR}/tenvol_test_pch.cpp "// holds the tests' precompiled header\n")
add_library(tenvol_test_pch OBJECT ${CMAKE_BINARY_DIR}/tenvol_test_pch.cpp)
set_target_properties(tenvol_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
_tenvol_test_compile_options(tenvol_test_pch)
target_link_libraries(tenvol_test_pch PRIVATE ${TENVOL_GMOCK} ${TENVOL_GTEST_MAIN})
target_precompile_headers(tenvol_test_pch PRIVATE <gtest/gtest.h>)

# tenvol_add_folder_tests(<prefix>
#     SOURCES a_test.cpp ...          the folder's test sources (subfolders' too, by relative path)
#     [THREAD_SOURCES b_test.cpp ...] those whose tests run threads (listed in SOURCES or not)
#     LIBS lib ...                    libraries both programs link
#     LABELS label ...                labels of every test (the folder's name, at least)
#     [PCH header ...]                framework headers worth precompiling with GoogleTest's
#     [ENVIRONMENT NAME=value ...])   environment of every test of the folder, in place of the run's
# Builds one GoogleTest program, <prefix>_tests, of the sources that run no threads, and one,
# <prefix>_thread_tests, of THREAD_SOURCES: its tests also carry the label "threads", and only it is
# built and run under ThreadSanitizer. Each gtest suite is one ctest entry named <program>:<Suite>,
# its tests run in one process, with the given labels, plus "slow" when the suite's name ends in
# "Slow" (TEST(FftOracleSlow, ...)) and "manual" when it ends in "Manual". Slow tests run only with
# TENVOL_SLOW=1, so a long sweep or oracle keeps a sampled version in a suite of another name;
# they run one at a time (each may hold gigabytes) and may take an hour;
# manual ones never run in scripts/test. Per-source needs: tenvol_test_source(). A folder with
# subfolders registers either all of them in one call (SOURCES core/X_test.cpp io/Y_test.cpp) or
# one call per subfolder.
function(tenvol_add_folder_tests prefix)
    cmake_parse_arguments(T "" "" "SOURCES;THREAD_SOURCES;LIBS;LABELS;PCH;ENVIRONMENT" ${ARGN})
    if(T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "tenvol_add_folder_tests(${prefix}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
    endif()
    list(TRANSFORM T_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    list(TRANSFORM T_THREAD_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    set(plain ${T_SOURCES})
    if(T_THREAD_SOURCES)
        list(REMOVE_ITEM plain ${T_THREAD_SOURCES})
    endif()
    set(pch tenvol_test_pch)
    if(T_PCH)
        set(pch ${prefix}_test_pch)
        add_library(${pch} OBJECT ${CMAKE_BINARY_DIR}/tenvol_test_pch.cpp)
        set_target_properties(${pch} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        _tenvol_test_compile_options(${pch})
        target_link_libraries(${pch} PRIVATE ${T_LIBS} ${TENVOL_GMOCK} ${TENVOL_GTEST_MAIN})
        target_precompile_headers(${pch} PRIVATE <gtest/gtest.h> ${T_PCH})
    endif()
    if(plain)
        _tenvol_test_program(${prefix}_tests "${plain}" "${T_LIBS}" "${T_LABELS}" ${pch} "${T_ENVIRONMENT}")
    endif()
    if(T_THREAD_SOURCES)
        set(labels ${T_LABELS})
        list(APPEND labels threads)
        _tenvol_test_program(${prefix}_thread_tests "${T_THREAD_SOURCES}" "${T_LIBS}" "${labels}" ${pch}
            "${T_ENVIRONMENT}")
        add_dependencies(tenvol_thread_tests ${prefix}_thread_tests)
    endif()
endfunction()

# tenvol_test_source(<prefix> <source> ... [DEFINITIONS NAME=value ...] [DEPENDS target ...])
# Compile definitions for some test sources of tenvol_add_folder_tests(<prefix>) only (a helper
# program's path: TENVOL_IPC_PEER="$<TARGET_FILE:base_ipc_peer>"), and targets that the program
# holding them must wait for (that helper program).
function(tenvol_test_source prefix)
    cmake_parse_arguments(S "" "" "DEFINITIONS;DEPENDS" ${ARGN})
    list(TRANSFORM S_UNPARSED_ARGUMENTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    if(S_DEFINITIONS)
        set_property(SOURCE ${S_UNPARSED_ARGUMENTS} APPEND PROPERTY COMPILE_DEFINITIONS ${S_DEFINITIONS})
    endif()
    foreach(program ${prefix}_tests ${prefix}_thread_tests)
        if(NOT TARGET ${program})
            continue()
        endif()
        get_target_property(sources ${program} TENVOL_TEST_SOURCES)
        foreach(source IN LISTS S_UNPARSED_ARGUMENTS)
            if(S_DEPENDS AND source IN_LIST sources)
                add_dependencies(${program} ${S_DEPENDS})
                break()
            endif()
        endforeach()
    endforeach()
endfunction()

# tenvol_java_test_source(<prefix> <source> [DEFINITIONS NAME=value ...])
# A test source that compiles and runs Java peers (base/testsupport/JavaPeer.h): it gets the JDK
# found when the build is configured, as TENVOL_JAVAC and TENVOL_JAVA, and its own definitions
# (the peers' source paths). Without a JDK it gets none of them and its tests skip.
function(tenvol_java_test_source prefix source)
    cmake_parse_arguments(J "" "" "DEFINITIONS" ${ARGN})
    find_program(TENVOL_JAVAC javac)
    find_program(TENVOL_JAVA java)
    if(TENVOL_JAVAC AND TENVOL_JAVA)
        tenvol_test_source(${prefix} ${source} DEFINITIONS TENVOL_JAVAC="${TENVOL_JAVAC}"
            TENVOL_JAVA="${TENVOL_JAVA}" ${J_DEFINITIONS})
    endif()
endfunction()

# One test program; ctest registers one entry per gtest suite of it (cmake/TenvolTestSuites.cmake),
# listing the suites again whenever the program is newer than the last list.
function(_tenvol_test_program name sources libs labels pch environment)
    # The sources are added when the folder's list is done (_tenvol_add_test_sources), after any
    # tenvol_test_source() of the folder has given some of them definitions of their own.
    add_executable(${name})
    set_target_properties(${name} PROPERTIES TENVOL_TEST_SOURCES "${sources}")
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    # (A deferred call reads its arguments' variables when it runs: the name goes in as text.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tenvol_add_test_sources [[${name}]])")
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_link_libraries(${name} PRIVATE ${libs} ${TENVOL_GMOCK} ${TENVOL_GTEST_MAIN} Threads::Threads)
    _tenvol_test_compile_options(${name})
    if(TENVOL_TEST_PCH)
        target_precompile_headers(${name} REUSE_FROM ${pch})
        target_compile_options(${name} PRIVATE -Winvalid-pch)
    endif()
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set(writer ${PROJECT_SOURCE_DIR}/cmake/TenvolTestSuites.cmake)
    string(CONCAT include
        "if(EXISTS [==[$<TARGET_FILE:${name}>]==])\n"
        "    if(NOT EXISTS [==[${base}_suites.cmake]==]\n"
        "       OR NOT [==[${base}_suites.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==]\n"
        "       OR NOT [==[${base}_suites.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\"\n"
        "       OR NOT [==[${base}_suites.cmake]==] IS_NEWER_THAN [==[${writer}]==])\n"
        "        include([==[${writer}]==])\n"
        "        tenvol_write_suite_tests(PROGRAM [==[$<TARGET_FILE:${name}>]==] NAME ${name}\n"
        "            LABELS ${labels} WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
        "            OUT [==[${base}_suites.cmake]==] TIMEOUT 60 ENVIRONMENT [==[${environment}]==])\n"
        "    endif()\n"
        "    include([==[${base}_suites.cmake]==])\n"
        "else()\n"
        "    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
        "endif()\n")
    file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${include}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# Sources compiled together. A source spends most of its compile on what the sources of its
# target share: the headers, and the code of the same GoogleTest, container and framework
# templates, emitted again in every object. Eight of olvest_core's test sources took 18 s as one
# compile against 40 s apart (ASan+UBSan, -O0); seven of its library sources 5.6 s against 22 s
# (-O1). Names local to a source file must therefore differ between the files of one target. A
# source with definitions, options or dependencies of its own compiles alone, and so does one
# under the build tree (generated sources have batches of their own). The batch files include
# their parts relative to the repository root, so that a fresh clone in another folder still finds
# them in the compiler cache.
set(TENVOL_BATCH 8 CACHE STRING "Sources of a target compiled together in one batch (1: each alone)")

# Sets <var> to the sources (absolute paths) of target <name> as they compile: those that can
# share a batch in batches of TENVOL_BATCH (as many as that size needs, filled evenly, in the order
# given), the rest alone; or as given when fewer than two can share one.
function(_tenvol_batched_sources var name)
    set(alone)
    set(batched)
    foreach(source IN LISTS ARGN)
        get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
        get_source_file_property(options ${source} COMPILE_OPTIONS)
        get_source_file_property(depends ${source} OBJECT_DEPENDS)
        if(definitions OR options OR depends OR TENVOL_BATCH LESS_EQUAL 1 OR NOT source MATCHES "\\.cpp$"
           OR source MATCHES "^${CMAKE_BINARY_DIR}/")
            list(APPEND alone ${source})
        else()
            list(APPEND batched ${source})
        endif()
    endforeach()
    list(LENGTH batched count)
    if(count LESS 2)
        set(${var} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    math(EXPR batches "(${count} + ${TENVOL_BATCH} - 1) / ${TENVOL_BATCH}")
    foreach(index RANGE 1 ${batches})
        math(EXPR first "(${index} - 1) * ${count} / ${batches}")
        math(EXPR length "${index} * ${count} / ${batches} - ${first}")
        list(SUBLIST batched ${first} ${length} part)
        set(content "// The sources of one compile.\n")
        foreach(source IN LISTS part)
            file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
            string(APPEND content "#include \"${relative}\"\n")
        endforeach()
        set(file ${CMAKE_BINARY_DIR}/batches/${name}_${index}.cpp)
        file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
        list(APPEND alone ${file})
    endforeach()
    set(${var} ${alone} PARENT_SCOPE)
endfunction()

# A test program's sources, in batches (called when its folder is done, see _tenvol_test_program).
function(_tenvol_add_test_sources name)
    get_target_property(sources ${name} TENVOL_TEST_SOURCES)
    list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    _tenvol_batched_sources(sources ${name} ${sources})
    target_sources(${name} PRIVATE ${sources})
endfunction()

# tenvol_batch_library(<target>): in the trees that run the tests (sanitizers, 32-bit), a
# library's sources compile in batches; call it in the library's folder once its sources are all
# given. Other builds compile each source alone, for quick rebuilds and benchmarks of the code as
# shipped.
function(tenvol_batch_library target)
    if(TENVOL_SANITIZE OR TENVOL_M32)
        get_target_property(sources ${target} SOURCES)
        list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/$]")
        _tenvol_batched_sources(sources ${target} ${sources})
        set_property(TARGET ${target} PROPERTY SOURCES ${sources})
    endif()
endfunction()

# tenvol_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...])
# One GoogleTest program of its own, for a test that cannot share its folder's program.
function(tenvol_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    _tenvol_test_program(${name} "${T_SOURCES}" "${T_LIBS}" "${T_LABELS}" tenvol_test_pch "")
    if("threads" IN_LIST T_LABELS)
        add_dependencies(tenvol_thread_tests ${name})
    endif()
endfunction()

# tenvol_add_fuzz(NAME SOURCES a.cpp ... LIBS lib ... CORPUS dir [DICT file])
# A fuzz target is one function `extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)`.
# In the fuzz build it links libFuzzer; otherwise a small driver replays every file of the
# committed seed corpus through it as one ctest entry. DICT names a libFuzzer dictionary of tokens
# the fuzzer inserts (scripts/fuzz passes it).
function(tenvol_add_fuzz name)
    cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
    if(TENVOL_LIBFUZZER)
        add_executable(${name} ${F_SOURCES})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        # What scripts/fuzz runs: the program, its seed corpus and its dictionary (maybe none).
        file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}
            CONTENT "$<TARGET_FILE:${name}>\n${F_CORPUS}\n${F_DICT}\n")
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
