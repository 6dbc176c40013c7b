# Adds each listed folder that holds a CMakeLists.txt; folders of parts not
# built yet are simply skipped.
function(tessal_add_subdirs)
    foreach(dir IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# tessal_unit_test_target(<target>)
# Names the executable of a test labelled "unit": the target unit-tests
# builds exactly these (and what they run), which is all the sanitizer stage
# of scripts/test.sh runs.
function(tessal_unit_test_target target)
    set_property(GLOBAL APPEND PROPERTY TESSAL_UNIT_TEST_TARGETS ${target})
endfunction()

# _tessal_link_closure(<target> <defs-var> <qt-var>)
# What <target>'s link closure brings: the compile definitions the project's
# own libraries hand on (INTERFACE_COMPILE_DEFINITIONS), sorted, and the Qt
# modules among Core, Gui, Widgets and Network it links, directly or through
# other libraries (Qt's own included).
function(_tessal_link_closure target defs_out qt_out)
    set(pending ${target})
    set(seen)
    set(defs)
    set(qt)
    while(pending)
        list(POP_FRONT pending t)
        if(NOT TARGET ${t} OR t IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${t})
        if(t MATCHES "^Qt5::(Core|Gui|Widgets|Network)$")
            list(APPEND qt ${CMAKE_MATCH_1})
        endif()
        get_target_property(imported ${t} IMPORTED)
        if(imported)
            set(props INTERFACE_LINK_LIBRARIES)
        else()
            set(props LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(d ${t} INTERFACE_COMPILE_DEFINITIONS)
            if(d)
                list(APPEND defs ${d})
            endif()
        endif()
        foreach(prop IN LISTS props)
            get_target_property(libs ${t} ${prop})
            if(libs)
                list(APPEND pending ${libs})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES defs)
    list(SORT defs)
    list(APPEND qt Core)
    set(ordered)
    foreach(m Core Network Gui Widgets)
        if(m IN_LIST qt)
            list(APPEND ordered ${m})
        endif()
    endforeach()
    set(${defs_out} "${defs}" PARENT_SCOPE)
    set(${qt_out} "${ordered}" PARENT_SCOPE)
endfunction()

# tessal_test_pch_for(<target> <out-var>)
# The target holding the tests' precompiled Qt headers (tests/pch/<Module>.h
# for each Qt module <target> links) built with the definitions <target>
# gets from our libraries; one per combination, made on first use. GCC takes
# a precompiled header only when the macros around it match exactly, so the
# holder gets no Qt module macros (no header in it reads them); and a test
# must not read the headers of a module it does not link (the sanitizers'
# checks would refer to that module's symbols).
function(tessal_test_pch_for target out)
    _tessal_link_closure(${target} defs qt)
    string(REPLACE ";" "" modules "${qt}")
    string(MD5 key "${defs}")
    string(SUBSTRING ${key} 0 8 key)
    set(host tessal-test-pch-${modules}-${key})
    if(NOT TARGET ${host})
        set(dir ${CMAKE_SOURCE_DIR}/tests/pch)
        set(content "// Generated: the precompiled headers of ${host}.\n")
        foreach(m IN LISTS qt)
            string(APPEND content "#include \"${dir}/${m}.h\"\n")
        endforeach()
        set(header ${CMAKE_BINARY_DIR}/tests/pch/${host}.h)
        file(CONFIGURE OUTPUT ${header} CONTENT "${content}" @ONLY)
        add_executable(${host} ${dir}/host.cpp)
        set_target_properties(${host} PROPERTIES AUTOMOC OFF EXCLUDE_FROM_ALL ON)
        foreach(m IN LISTS qt)
            target_include_directories(${host} SYSTEM PRIVATE
                $<TARGET_PROPERTY:Qt5::${m},INTERFACE_INCLUDE_DIRECTORIES>)
        endforeach()
        target_compile_options(${host} PRIVATE $<TARGET_PROPERTY:Qt5::Core,INTERFACE_COMPILE_OPTIONS>)
        target_compile_definitions(${host} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG> ${defs})
        # The files alone: linking the targets would add their module macros.
        foreach(m IN LISTS qt)
            target_link_libraries(${host} PRIVATE $<TARGET_FILE:Qt5::${m}>)
        endforeach()
        target_precompile_headers(${host} PRIVATE ${header})
    endif()
    set(${out} ${host} PARENT_SCOPE)
endfunction()

# tessal_add_qtest(<name> [XVFB] SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                  [ENV <VAR=value...>] [TIMEOUT <seconds>])
# Builds one QtTest executable and registers it with CTest. Every test gets
# its own QT_QPA_PLATFORM=offscreen so widget tests never need a display;
# with XVFB it runs on an X server of its own (xvfb-run, platform xcb) when
# xvfb-run is installed, and offscreen otherwise. Its time-out goes along as
# TESSAL_TEST_TIMEOUT: the waits of tests/support end before it
# (Fixtures::bound), so a test that waits in vain says so.
function(tessal_add_qtest name)
    cmake_parse_arguments(T "XVFB" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    if(TESSAL_TEST_PCH)
        tessal_test_pch_for(${name} pch_host)
        target_precompile_headers(${name} REUSE_FROM ${pch_host})
        # Mostly empty (a test's moc output is included by its .cpp): not
        # worth loading the header for.
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    set(platform offscreen)
    set(command ${name})
    if(T_XVFB)
        find_program(XVFB_RUN xvfb-run)
        if(XVFB_RUN)
            # No GLX integration (nothing here draws with OpenGL): a GL
            # driver loaded and unloaded again leaves what the sanitizer
            # stage reports as leaks of an unknown module.
            set(platform "xcb;QT_XCB_GL_INTEGRATION=none")
            set(command ${XVFB_RUN} -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${name}>)
        endif()
    endif()
    add_test(NAME ${name} COMMAND ${command})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if("unit" IN_LIST T_LABELS)
        tessal_unit_test_target(${name})
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=${platform};TESSAL_BUILD_DIR=${CMAKE_BINARY_DIR};TESSAL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESSAL_TEST_TIMEOUT=${T_TIMEOUT};${T_ENV}")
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

# tessal_add_qtests_here(LIBS <targets...> [LABELS <labels...>] [TIMEOUT <seconds>])
# One QtTest executable per tst_*.cpp of the current folder, named after the
# file in lower case, each linking LIBS; sub-folders with a CMakeLists.txt of
# their own (tests with other needs, nested libraries) are added as well. So
# adding a test to a library's folder never edits a shared list.
function(tessal_add_qtests_here)
    cmake_parse_arguments(H "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(src IN LISTS sources)
        get_filename_component(name ${src} NAME_WE)
        string(TOLOWER ${name} name)
        set(extra)
        if(H_LABELS)
            list(APPEND extra LABELS ${H_LABELS})
        endif()
        if(H_TIMEOUT)
            list(APPEND extra TIMEOUT ${H_TIMEOUT})
        endif()
        tessal_add_qtest(${name} SOURCES ${src} LIBS ${H_LIBS} ${extra})
    endforeach()
    tessal_add_all_subdirs()
endfunction()

# tessal_autogen_follows_sources(<target>)
# For targets whose sources come from file(GLOB ... CONFIGURE_DEPENDS): the
# moc/uic step of CMake 3.25 with Ninja runs again only when a file it read
# last time, or a list file of the target's folder, changed; a file added to
# the folder is neither, so a new Q_OBJECT class or form would build without
# its generated code. The step's list files include every file the folder's
# CMakeLists.txt includes: a file naming the sources, rewritten only when
# the list changes, makes a new source rerun it.
function(tessal_autogen_follows_sources target)
    get_target_property(sources ${target} SOURCES)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.cmake)
    string(REPLACE ";" "\n#   " listed "${sources}")
    file(CONFIGURE OUTPUT ${list_file} CONTENT "# Sources of ${target}:\n#   ${listed}\n" @ONLY)
    include(${list_file})
endfunction()
