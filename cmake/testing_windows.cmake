# Tests of the Windows build: GoogleTest programs (Debian's googletest sources, built with the
# cross compiler) that CTest runs through the toolchain's emulator, Wine.
set(SOLV_GOOGLETEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
if(NOT EXISTS ${SOLV_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found at ${SOLV_GOOGLETEST_SOURCE}: run scripts/deps")
endif()
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${SOLV_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its own code is not ours to keep free of warnings.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)

# solv_add_windows_test(<name> SOURCES <files...> LIBS <targets...> [OWN_MAIN] [TIMEOUT <s>])
# OWN_MAIN: the program has its own main (one that also runs as a helper process of its tests).
function(solv_add_windows_test name)
    cmake_parse_arguments(T "OWN_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(T_OWN_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE solv_build_config ${T_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    # Through the emulator: CTest runs it under Wine.
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 180)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
