# Each library's headers are reached through an include root of its own in the build tree, which
# holds links to them under their paths in the source tree ("app/media/media_records.h"). A target
# sees its own root and the roots of the libraries it links, and nothing else of the source tree:
# including a header of a folder whose library is not linked does not compile.

# solv_library_headers(<target>): links the header files among the target's sources into its
# root and makes that root the target's public include directory. A link is made or replaced only
# when it is missing or points elsewhere, so a configure with nothing changed leaves the root (and
# the export header generated into it) as it was and nothing is rebuilt; the link of a header taken
# off the target's sources is removed.
function(solv_library_headers target)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    file(MAKE_DIRECTORY ${root})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(links "")
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.h$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE absolute)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${absolute} NORMALIZE inside)
        if(NOT inside)
            continue()
        endif()
        cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
        set(link ${root}/${relative})
        list(APPEND links ${link})
        if(IS_SYMLINK ${link})
            file(READ_SYMLINK ${link} target_path)
            if(target_path STREQUAL absolute)
                continue()
            endif()
        endif()
        cmake_path(GET relative PARENT_PATH folder)
        file(MAKE_DIRECTORY ${root}/${folder})
        file(REMOVE ${link})
        file(CREATE_LINK ${absolute} ${link} SYMBOLIC)
    endforeach()
    # Generated headers are files, not links, and stay.
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${root}/*)
    foreach(entry IN LISTS present)
        if(IS_SYMLINK ${entry} AND NOT entry IN_LIST links)
            file(REMOVE ${entry})
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()

# solv_export_header(<target> <macro prefix> <path>): the export macros of a shared library
# (<prefix>_EXPORT: exported when the library is built, imported by its users), generated into the
# target's root as <path>. Call after solv_library_headers.
include(GenerateExportHeader)
function(solv_export_header target prefix path)
    generate_export_header(${target} BASE_NAME ${prefix} EXPORT_FILE_NAME ${PROJECT_BINARY_DIR}/include/${target}/${path})
endfunction()
