# The JDK found when the build is configured: its javac and jar, its JNI headers (the interface
# target tenvol_jni_headers) and its runtime, which the launcher's and the native libraries' tests
# run. TENVOL_JAVAC is empty without a JDK; the folders that need one then skip what needs it.
include_guard(GLOBAL)

find_program(TENVOL_JAVAC javac)
if(TENVOL_JAVAC)
    file(REAL_PATH ${TENVOL_JAVAC} tenvol_javac_path)
    get_filename_component(tenvol_java_home ${tenvol_javac_path} DIRECTORY)
    get_filename_component(tenvol_java_home ${tenvol_java_home} DIRECTORY)
    set(TENVOL_JAVA_HOME ${tenvol_java_home} CACHE PATH "The JDK whose jni.h we build against and whose runtime the tests run")
    find_program(TENVOL_JAR jar HINTS ${TENVOL_JAVA_HOME}/bin)
    add_library(tenvol_jni_headers INTERFACE)
    target_include_directories(tenvol_jni_headers INTERFACE ${TENVOL_JAVA_HOME}/include
        ${TENVOL_JAVA_HOME}/include/linux)
endif()

# tenvol_add_java_classes(<target> DESTINATION <dir> SOURCES a.java ... [CLASSPATH <dir>] [DEPENDS target ...])
# Compiles the sources with javac into a fresh <dir>, as the target <target>; CLASSPATH holds the
# classes they are compiled against, made by the DEPENDS targets.
function(tenvol_add_java_classes target)
    cmake_parse_arguments(J "" "DESTINATION;CLASSPATH" "SOURCES;DEPENDS" ${ARGN})
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
    set(classpath)
    if(J_CLASSPATH)
        set(classpath -cp ${J_CLASSPATH})
    endif()
    set(depends ${J_SOURCES})
    foreach(dependency IN LISTS J_DEPENDS)
        list(APPEND depends ${CMAKE_CURRENT_BINARY_DIR}/${dependency}.stamp)
    endforeach()
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${J_DESTINATION}
        COMMAND ${TENVOL_JAVAC} -Xlint:all -Werror ${classpath} -d ${J_DESTINATION} ${J_SOURCES}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${depends}
        COMMENT "${target}: javac")
    add_custom_target(${target} DEPENDS ${stamp})
    if(J_DEPENDS)
        add_dependencies(${target} ${J_DEPENDS})
    endif()
endfunction()
