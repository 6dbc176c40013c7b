# Adds each listed folder that holds a CMakeLists.txt; folders of parts not
# built yet are simply skipped.
function(tessal_add_subdirs)
    foreach(dir IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# tessal_add_qtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                  [ENV <VAR=value...>] [TIMEOUT <seconds>])
# Builds one QtTest executable and registers it with CTest. Every test gets
# its own QT_QPA_PLATFORM=offscreen so widget tests never need a display.
function(tessal_add_qtest name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSAL_BUILD_DIR=${CMAKE_BINARY_DIR};TESSAL_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
endfunction()

# Adds every sub-folder that holds a CMakeLists.txt: one folder per unit
# (tests) or per benchmark, so that adding one never edits a shared list.
function(tessal_add_all_subdirs)
    file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(dir IN LISTS entries)
        if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()
