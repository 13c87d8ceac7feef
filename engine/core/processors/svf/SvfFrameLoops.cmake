# The state-variable filter's frame loops, compiled per processor level as the buffer kernels are
# (engine/core/dsp/CMakeLists.txt): level 0 (SSE2) and level 5 (AVX), each with the level's
# instruction-set flags and -O3 of its own, so the loops run the same code whatever the build type.
foreach(setting SIGNAL_KERNEL_OPTIONS SIGNAL_INCLUDE_ROOT SIGNAL_LEVEL0_FLAGS SIGNAL_LEVEL5_FLAGS)
    get_directory_property(${setting} DIRECTORY ${PROJECT_SOURCE_DIR}/signal DEFINITION ${setting})
endforeach()
signal_add_level_sources(engine_processors LEVELS 0 5 SOURCES ${CMAKE_CURRENT_LIST_DIR}/SvfFrameLoops.cpp)
foreach(level 0 5)
    target_include_directories(engine_processors_level${level} PRIVATE ${PROJECT_SOURCE_DIR})
endforeach()

# Level 0 must run on a processor with SSE2 only.
add_test(NAME engine_processors_svf_level0_sse2_only
    COMMAND ${PROJECT_SOURCE_DIR}/signal/tools/check_sse2_only.sh $<TARGET_OBJECTS:engine_processors_level0>)
set_tests_properties(engine_processors_svf_level0_sse2_only PROPERTIES LABELS "engine")
