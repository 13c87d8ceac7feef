# Read by ctest (through the include file that _tenvol_test_program writes): registers one ctest
# entry per GoogleTest suite of a test program, run as `program --gtest_filter=Suite.*`.
#
# One process per suite, not per test: under the sanitizers a process costs about a second to
# start and to leave (LeakSanitizer's scan at exit included), which over a thousand tests was most
# of the test time. The entry is named <program>:<Suite>, or <program>:<Suite>/<parameter> for each
# parameter of a value-parameterised suite (run as --gtest_filter=Suite.*/<parameter>); gtest prints the name of every test it
# starts and of every one that fails, so `ctest --output-on-failure` shows which test of the suite
# failed, or, after a crash or a time-out, which one was running.
#
# tenvol_write_suite_tests(PROGRAM <file> NAME <program> LABELS <label>... WORKING_DIRECTORY <dir>
#                          OUT <file> TIMEOUT <seconds> [ENVIRONMENT NAME=value...])
# Lists the program's suites and writes the add_test and set_tests_properties calls to OUT. Every
# entry carries LABELS, plus "slow" when the suite's name ends in "Slow" and "manual" when it ends in
# "Manual" (parameterised and typed suites: Prefix/FftOracleSlow, FftOracleSlow/0), and the given
# ENVIRONMENT, which replaces those variables of the run for the entry. A suite whose
# name starts with DISABLED_ is registered disabled, as gtest would skip it.
function(tenvol_write_suite_tests)
    cmake_parse_arguments(S "" "PROGRAM;NAME;WORKING_DIRECTORY;OUT;TIMEOUT" "LABELS;ENVIRONMENT" ${ARGN})
    execute_process(COMMAND "${S_PROGRAM}" --gtest_list_tests
        WORKING_DIRECTORY "${S_WORKING_DIRECTORY}"
        TIMEOUT ${S_TIMEOUT}
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "listing the tests of ${S_PROGRAM} failed (${result}):\n${listing}${errors}")
    endif()
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    # Suite lines start in the first column and end in "." (and a "# TypeParam" note); test lines
    # are indented, those of a value-parameterised suite end in /<parameter name> and a note.
    set(suites "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set(params_${suite} "")
            set(tests_${suite} 0)
        elseif(line MATCHES "^  [^ ]+/([^ /]+)  +# GetParam\\(\\) = ")
            list(APPEND params_${suite} "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^  [^ ]")
            math(EXPR tests_${suite} "${tests_${suite}} + 1")
        endif()
    endforeach()
    set(script "")
    foreach(suite IN LISTS suites)
        set(labels ${S_LABELS})
        if(suite MATCHES "Slow(/[0-9]+)?$")
            list(APPEND labels slow)
        elseif(suite MATCHES "Manual(/[0-9]+)?$")
            list(APPEND labels manual)
        endif()
        # A value-parameterised suite runs once per parameter, so that one such as the FFT tests of
        # every processor level does not become the one long process left at the end of the run.
        list(REMOVE_DUPLICATES params_${suite})
        # A long plain suite (more than 20 tests: the engine program's, each test a few processes
        # and seconds) runs as gtest shards of at most 8 tests each, so that no one entry nears the
        # time-out on a loaded machine or is the last one left.
        set(parts "")
        list(LENGTH params_${suite} count)
        if(count GREATER 1)
            foreach(param IN LISTS params_${suite})
                list(APPEND parts "${suite}/${param}=${suite}.*/${param}=")
            endforeach()
        elseif(tests_${suite} GREATER 20)
            math(EXPR shards "(${tests_${suite}} + 7) / 8")
            math(EXPR last "${shards} - 1")
            foreach(shard RANGE ${last})
                list(APPEND parts "${suite}/shard${shard}=${suite}.*=GTEST_TOTAL_SHARDS=${shards},GTEST_SHARD_INDEX=${shard}")
            endforeach()
        else()
            set(parts "${suite}=${suite}.*=")
        endif()
        foreach(part IN LISTS parts)
            string(REGEX MATCH "^([^=]*)=([^=]*)=(.*)$" ignored "${part}")
            set(entry "${CMAKE_MATCH_1}")
            set(filter "${CMAKE_MATCH_2}")
            string(REPLACE "," ";" environment "${CMAKE_MATCH_3}")
            list(APPEND environment ${S_ENVIRONMENT})
            set(name "${S_NAME}:${entry}")
            string(APPEND script
                "add_test([==[${name}]==] [==[${S_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
                "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${labels}]==]"
                " WORKING_DIRECTORY [==[${S_WORKING_DIRECTORY}]==])\n")
            if(environment)
                string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES"
                    " ENVIRONMENT [==[${environment}]==])\n")
            endif()
            if(suite MATCHES "Slow(/[0-9]+)?$")
                # One at a time (each may hold gigabytes; other tests still run beside it), and the
                # largest FFT orders under AddressSanitizer take up to an hour.
                string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES"
                    " RESOURCE_LOCK tenvol_slow_memory TIMEOUT 3600)\n")
            endif()
            if(suite MATCHES "Serial(/[0-9]+)?$")
                # Alone in the run: it watches state of the whole machine (named semaphores) that
                # another test's start would change.
                string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES RUN_SERIAL TRUE)\n")
            endif()
            if(suite MATCHES "^DISABLED_|/DISABLED_")
                string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
            endif()
        endforeach()
    endforeach()
    if(script STREQUAL "")
        message(FATAL_ERROR "${S_PROGRAM} lists no test suite:\n${listing}")
    endif()
    file(WRITE "${S_OUT}" "${script}")
endfunction()
