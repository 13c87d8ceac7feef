#   rates        outport converters, one-octave resamplers and the half-band filters
#   oscillators  the quadrature oscillator and the linear interpolation block
#   allpass      the allpass delay lines
list(APPEND engine_processors_areas rates oscillators allpass)
