# Checks of the programs as a user meets them, registered once every folder is added:
# - program_help: each program answers --help with text, the exit status it is meant to have and
#   no file written (scripts/tests/program_help_test.py). The plug-in host programs and the analysis
#   host answer a lone argument with their usage text and its status.
# - readme_examples: the example commands of README.md, run on this tree's programs as written
#   (scripts/tests/readme_examples_test.py).
set(_tenvol_help_programs
    kavel-engine=0 tenvol-appserver=0 tenvol-demo=0 schema-dump=0 kavel=0 tenvol-vamphost=1
    TenvolPluginHost64=255 TenvolPluginHost32=255 signal_vecmath_sweep=0 signal_vecmath_vmlog_sweep=0
    signal_trig_sweep=0 engine_halfband_impulses=0)
set(_tenvol_help_arguments)
foreach(entry IN LISTS _tenvol_help_programs)
    string(REPLACE "=" ";" parts ${entry})
    list(GET parts 0 program)
    list(GET parts 1 status)
    if(TARGET ${program})
        list(APPEND _tenvol_help_arguments "${program}=$<TARGET_FILE:${program}>=${status}")
    endif()
endforeach()
add_test(NAME program_help COMMAND ${TENVOL_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/tests/program_help_test.py
    ${_tenvol_help_arguments})
set_tests_properties(program_help PROPERTIES LABELS "base")

if(NOT TENVOL_M32)
    add_test(NAME readme_examples
        COMMAND ${TENVOL_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/tests/readme_examples_test.py
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    set_tests_properties(readme_examples PROPERTIES LABELS "base" TIMEOUT 600)
endif()
