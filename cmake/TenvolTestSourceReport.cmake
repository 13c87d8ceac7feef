# The test of TenvolTestSourceCheck.cmake: fails naming each *_test.cpp that no target builds.
file(READ ${REPORT} unbuilt)
if(NOT unbuilt STREQUAL "")
    message(FATAL_ERROR "Test sources that no target builds (their tests never run):\n${unbuilt}")
endif()
