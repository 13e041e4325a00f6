# solv_add_subdirectories(<folder>... [ELSEWHERE <folder>...]): adds the listed folders in order (a
# listed folder that is missing is an error), then fails the configure when a folder below this one
# holds a CMakeLists.txt that nothing added: a new folder builds once it is listed, never silently
# not at all. Folders that another build adds (ELSEWHERE) are left out of that check.
function(solv_add_subdirectories)
    cmake_parse_arguments(S "" "" "ELSEWHERE" ${ARGN})
    foreach(folder IN LISTS S_UNPARSED_ARGUMENTS)
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} is listed but has no CMakeLists.txt")
        endif()
        add_subdirectory(${folder})
    endforeach()

    # Every folder added below this one, at any depth.
    set(added "")
    set(pending ${CMAKE_CURRENT_SOURCE_DIR})
    while(pending)
        list(POP_FRONT pending directory)
        get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        list(APPEND added ${children})
        list(APPEND pending ${children})
    endwhile()

    file(GLOB_RECURSE lists LIST_DIRECTORIES false RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
        ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        set(skip FALSE)
        foreach(elsewhere IN LISTS S_ELSEWHERE)
            cmake_path(IS_PREFIX elsewhere ${folder} NORMALIZE inside)
            if(inside)
                set(skip TRUE)
            endif()
        endforeach()
        if(NOT skip AND NOT ${CMAKE_CURRENT_SOURCE_DIR}/${folder} IN_LIST added)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} has a CMakeLists.txt that no build "
                                "lists: add it to ${CMAKE_CURRENT_LIST_FILE}")
        endif()
    endforeach()
endfunction()
