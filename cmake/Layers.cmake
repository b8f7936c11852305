# Each folder's library sees only the headers of the libraries it links: its include directory
# holds links to its own folder's headers alone, so an include that points up or sideways
# (or round in a circle) fails to compile. Headers are included by their folder:
# #include "support/debug.h".
#
# inkpair_headers(TARGET FOLDER [ONLY a.h b.h] [EXCEPT c.h])
function(inkpair_headers target folder)
    cmake_parse_arguments(H "" "" "ONLY;EXCEPT" ${ARGN})
    string(REPLACE "/" "-" tag ${folder})
    set(dir ${CMAKE_BINARY_DIR}/include/${target}-${tag})
    if(H_ONLY)
        set(headers)
        foreach(h ${H_ONLY})
            list(APPEND headers ${CMAKE_SOURCE_DIR}/${folder}/${h})
        endforeach()
    else()
        file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    endif()
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir}/${folder})
    foreach(h ${headers})
        get_filename_component(name ${h} NAME)
        if(NOT name IN_LIST H_EXCEPT)
            file(CREATE_LINK ${h} ${dir}/${folder}/${name} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${dir})
endfunction()

# A module that a run loads when it first needs it (support/programmodule.h), built from the
# objects of a position-independent object library, in the build folder's top beside the
# programs and installed in <libdir>/inkpair/. A module that calls the program's own code takes
# it from the program that loads it.
# inkpair_module(NAME CODE code_target [EXTRA object_target...] LIBS lib...)
function(inkpair_module name)
    cmake_parse_arguments(M "" "CODE" "EXTRA;LIBS" ${ARGN})
    add_library(${name} MODULE $<TARGET_OBJECTS:${M_CODE}>)
    foreach(extra ${M_EXTRA})
        target_sources(${name} PRIVATE $<TARGET_OBJECTS:${extra}>)
    endforeach()
    target_link_libraries(${name} PRIVATE ${M_LIBS})
    target_link_options(${name} PRIVATE -Wl,--as-needed)
    set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    include(GNUInstallDirs)
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/inkpair)
endfunction()

# A library reached through forwarding functions (support/libraryforward.h): its module,
# built from SOURCE and linking LIB, and USER, the static library whose code calls it, which
# gets LIB's headers but not the library.
# inkpair_library_module(NAME SOURCE module.cpp LIB imported_target USER static_library)
function(inkpair_library_module name)
    cmake_parse_arguments(L "" "SOURCE;LIB;USER" "" ${ARGN})
    add_library(${name}_code OBJECT ${L_SOURCE})
    set_target_properties(${name}_code PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${name}_code PUBLIC ${L_LIB})
    target_include_directories(${name}_code PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
    inkpair_module(${name} CODE ${name}_code LIBS ${L_LIB})
    target_include_directories(${L_USER} PUBLIC
        $<TARGET_PROPERTY:${L_LIB},INTERFACE_INCLUDE_DIRECTORIES>)
    # Whatever runs the code needs the module.
    add_dependencies(${L_USER} ${name})
endfunction()
