# Each library's headers are reached through an include root of its own in the build tree, which
# holds links to them under their paths in the source tree ("app/media/media_records.h"). A target
# sees its own root and the roots of the libraries it links, and nothing else of the source tree:
# including a header of a folder whose library is not linked does not compile.

# solv_library_headers(<target>): links the header files among the target's sources into its
# root and makes that root the target's public include directory. The root is laid anew at each
# configure, so a header taken off the target's sources is gone from it too.
function(solv_library_headers target)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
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
        cmake_path(GET relative PARENT_PATH folder)
        file(MAKE_DIRECTORY ${root}/${folder})
        file(CREATE_LINK ${absolute} ${root}/${relative} SYMBOLIC)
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
