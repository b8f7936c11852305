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
