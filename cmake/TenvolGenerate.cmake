# The C++ of the model schema, generated at build time (model/generator, data in model/schema).
#
#   tenvol_generate_module(<module> SOURCES <var> [HANDWRITTEN <folder>] [SCHEMAS <file>...]
#                          [OUTPUT <dir>])
#
# runs the generator for module <module> into ${CMAKE_BINARY_DIR}/gen/model/<module>/ (or
# <dir>/<module>/) and sets <var> to the generated sources and headers; the include root is
# TENVOL_GENERATED_INCLUDE_DIR (or <dir>), so that code includes "<module>/<X>.h". SCHEMAS are the
# data files, model/schema/*.schema when not given. HANDWRITTEN is the folder that holds the
# module's hand-written classes X (X.h anywhere in it or below): the generated code includes each by
# its path below TENVOL_HANDWRITTEN_INCLUDE_DIRS, and a module generated later that names these
# classes finds them too. The generator reads every module's data (modules name each
# other's classes) but writes only this module's files, each only when its text changed: the
# command's stamp changes on every run, the files only when they do, so an unchanged schema
# recompiles nothing. The list of files is known when CMake configures, which it does again when
# the data or the generator changes.

find_program(TENVOL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(TENVOL_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/gen/model)
# What hand-written headers are included relative to: the source root (olvest/protocol/...) and
# the engine model's folder of hand-written classes (kavel_core/...).
set(TENVOL_HANDWRITTEN_INCLUDE_DIRS ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/model/handwritten)

# The files a generator run will write: asks the generator (with the listing arguments given) for
# their names and sets <var> to their paths below <folder>; a schema error stops the configuration.
function(_tenvol_generator_outputs var folder generator)
    execute_process(
        COMMAND ${TENVOL_PYTHON} ${generator} ${ARGN}
        OUTPUT_VARIABLE names ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The model schema has errors:\n${errors}")
    endif()
    string(STRIP "${names}" names)
    string(REPLACE "\n" ";" names "${names}")
    set(outputs)
    foreach(name IN LISTS names)
        list(APPEND outputs ${folder}/${name})
    endforeach()
    set(${var} ${outputs} PARENT_SCOPE)
endfunction()

# tenvol_handwritten_arguments(<var>): the generator's arguments naming the hand-written folder of
# every module generated so far and the include folders.
function(tenvol_handwritten_arguments var)
    get_property(folders GLOBAL PROPERTY TENVOL_HANDWRITTEN_FOLDERS)
    set(arguments)
    foreach(folder IN LISTS folders)
        list(APPEND arguments --handwritten ${folder})
    endforeach()
    foreach(dir IN LISTS TENVOL_HANDWRITTEN_INCLUDE_DIRS)
        list(APPEND arguments --include-dir ${dir})
    endforeach()
    set(${var} ${arguments} PARENT_SCOPE)
endfunction()

function(tenvol_generate_module module)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCES;OUTPUT;HANDWRITTEN" "SCHEMAS")
    if(arg_HANDWRITTEN)
        set_property(GLOBAL APPEND PROPERTY TENVOL_HANDWRITTEN_FOLDERS ${module}=${arg_HANDWRITTEN})
    endif()
    set(model ${PROJECT_SOURCE_DIR}/model)
    if(arg_SCHEMAS)
        set(schemas ${arg_SCHEMAS})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schemas})
    else()
        file(GLOB schemas CONFIGURE_DEPENDS ${model}/schema/*.schema)
    endif()
    set(out ${TENVOL_GENERATED_INCLUDE_DIR})
    if(arg_OUTPUT)
        set(out ${arg_OUTPUT})
    endif()
    file(GLOB generator_sources CONFIGURE_DEPENDS
        ${model}/generator/*.py ${model}/generator/schemagen/*.py)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${generator_sources})
    set(generator ${model}/generator/generate.py)
    _tenvol_generator_outputs(outputs ${out} ${generator} --list-outputs ${module} ${schemas})
    set(stamp ${out}/${module}.stamp)
    tenvol_handwritten_arguments(handwritten)
    add_custom_command(
        OUTPUT ${stamp}
        BYPRODUCTS ${outputs}
        COMMAND ${TENVOL_PYTHON} ${generator} ${handwritten} --cpp ${out} --module ${module} ${schemas}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${schemas} ${generator_sources}
        COMMENT "Generating the C++ of ${module}"
        VERBATIM)
    add_custom_target(${module}_generated DEPENDS ${stamp})
    # Member facts are designated initializers that name only what the schema gives; the rest keep
    # their defaults on purpose, so the warning about each omitted field is noise here.
    set(sources ${outputs})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS -Wno-missing-field-initializers)
    set(${arg_SOURCES} ${outputs} PARENT_SCOPE)
endfunction()

# tenvol_batch_sources(<var> <sources>...)
# Groups generated sources by TENVOL_GENERATED_BATCH into one compile each and sets <var> to the
# batch files: every generated source includes the same framework and class headers, whose parsing
# is about a third of its compile time, so a batch of four compiles in three quarters of the time of
# its parts (ASan+UBSan, -O0). CMake's own UNITY_BUILD is not used because its batch files include
# their parts by absolute path, which a fresh clone in another folder would not find in the compiler
# cache; these include them relative to the generated include root. Generated sources have no
# anonymous namespaces or file-local names, so they share a batch safely.
set(TENVOL_GENERATED_BATCH 4 CACHE STRING "Generated sources compiled together in one batch (1: each alone)")
function(tenvol_batch_sources var)
    set(sources ${ARGN})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(TENVOL_GENERATED_BATCH LESS_EQUAL 1 OR count LESS 2)
        set(${var} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(batches)
    set(content "")
    set(index 0)
    set(in_batch 0)
    foreach(source IN LISTS sources)
        # Relative to the include root it was generated under (gen/model or gen/golden).
        string(REGEX REPLACE "^.*/([^/]+/[^/]+\\.cpp)$" "\\1" relative "${source}")
        string(APPEND content "#include \"${relative}\"\n")
        math(EXPR in_batch "${in_batch} + 1")
        set(last ${source})
        if(in_batch EQUAL TENVOL_GENERATED_BATCH)
            _tenvol_write_batch(batches "${content}" ${index} "${source}")
            math(EXPR index "${index} + 1")
            set(content "")
            set(in_batch 0)
        endif()
    endforeach()
    if(in_batch GREATER 0)
        _tenvol_write_batch(batches "${content}" ${index} "${last}")
    endif()
    set(${var} ${batches} PARENT_SCOPE)
endfunction()

# Writes batch <index> of the module the source belongs to, next to the generated sources' folder
# (only when its text changed, so that an unchanged list recompiles nothing).
function(_tenvol_write_batch var content index source)
    get_filename_component(folder "${source}" DIRECTORY)
    get_filename_component(module "${folder}" NAME)
    get_filename_component(root "${folder}" DIRECTORY)
    set(file ${root}/batches/${module}_${index}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "// The generated sources of one compile.\n${content}" @ONLY)
    # The batch reads files that the generator writes at build time.
    set_source_files_properties(${file} PROPERTIES OBJECT_DEPENDS "${source}"
        COMPILE_OPTIONS -Wno-missing-field-initializers)
    set(${var} ${${var}} ${file} PARENT_SCOPE)
endfunction()

# tenvol_generate_messages(<target> HAND_KEPT <folder>...)
# Generates the engine messages that the schema's members post (engine_message), one header per
# module that has any, as "engine/mirror/messages/<Module>Messages.h" below the include root
# TENVOL_MESSAGES_INCLUDE_DIR, with the typed header of each class's block in its module's line tables
# (model/schema/<module>.line and <module>.<area>.line: the hand-kept messages, the actions and the relations of its nodes) as
# "engine/mirror/messages/<module>/<Class>Line.h", and adds <target>, which builds them. The same run reads the
# hand-written headers under each HAND_KEPT folder and fails the build, at the file and line, on a
# message of the schema that one of them keeps by hand again, and its sources on an id, action code
# or relation number typed by hand or a raw post or record read in their place.
set(TENVOL_MESSAGES_INCLUDE_DIR ${CMAKE_BINARY_DIR}/gen/messages)
function(tenvol_generate_messages target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HAND_KEPT")
    set(model ${PROJECT_SOURCE_DIR}/model)
    file(GLOB schemas CONFIGURE_DEPENDS ${model}/schema/*.schema)
    file(GLOB tables CONFIGURE_DEPENDS ${model}/schema/*.line)
    set(table_arguments)
    foreach(table IN LISTS tables)
        list(APPEND table_arguments --line ${table})
    endforeach()
    file(GLOB generator_sources CONFIGURE_DEPENDS
        ${model}/generator/*.py ${model}/generator/schemagen/*.py)
    set(generator ${model}/generator/generate.py)
    _tenvol_generator_outputs(outputs ${TENVOL_MESSAGES_INCLUDE_DIR} ${generator} --list-messages
        ${table_arguments} ${schemas})
    set(hand_kept_arguments)
    set(hand_kept_headers)
    foreach(folder IN LISTS arg_HAND_KEPT)
        list(APPEND hand_kept_arguments --hand-kept ${folder})
        file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.cpp)
        list(APPEND hand_kept_headers ${headers})
    endforeach()
    set(stamp ${TENVOL_MESSAGES_INCLUDE_DIR}/messages.stamp)
    add_custom_command(
        OUTPUT ${stamp}
        BYPRODUCTS ${outputs}
        COMMAND ${TENVOL_PYTHON} ${generator} --messages ${TENVOL_MESSAGES_INCLUDE_DIR} ${hand_kept_arguments}
            ${table_arguments} ${schemas}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${schemas} ${tables} ${generator_sources} ${hand_kept_headers}
        COMMENT "Generating the engine messages of the model schema"
        VERBATIM)
    add_custom_target(${target} DEPENDS ${stamp})
endfunction()
