# The Windows build (windows preset): the engine's client layer, the host's channels and storage,
# the Windows runner when it is there, and their tests, which run under Wine. The application
# library and the Qt Quick engine are not built.
set(CMAKE_AUTOMOC OFF)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

add_subdirectory(platform/engine)
add_subdirectory(host)

if(SOLVANTINE_BUILD_TESTS)
    enable_testing()
    include(cmake/testing_windows.cmake)
    add_subdirectory(tests/host/storage/win32)
    if(EXISTS ${PROJECT_SOURCE_DIR}/tests/host/win32/CMakeLists.txt)
        add_subdirectory(tests/host/win32)
    endif()
endif()
