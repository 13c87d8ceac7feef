#   rates        outport converters, one-octave resamplers and the half-band filters
#   oscillators  the quadrature oscillator and the linear interpolation block
#   allpass      the allpass delay lines
list(APPEND engine_processors_areas rates oscillators allpass)

# The half-band filters' frequency responses against scipy (python3-scipy).
add_executable(engine_halfband_impulses ${CMAKE_CURRENT_LIST_DIR}/reference/HalfbandImpulses.cpp)
target_link_libraries(engine_halfband_impulses PRIVATE engine_processors)
find_program(ENGINE_PROCESSORS_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_test(NAME engine_processors_halfband_response
    COMMAND ${ENGINE_PROCESSORS_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/reference/halfband_response.py
            $<TARGET_FILE:engine_halfband_impulses>)
set_tests_properties(engine_processors_halfband_response PROPERTIES LABELS engine)
