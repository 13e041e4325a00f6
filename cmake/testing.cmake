# solv_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>])
# A QtTest program run by CTest without a display, with the software scene graph.
function(solv_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test solv_build_config ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;SOLVANTINE_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots;SOLVANTINE_BIN_DIR=${SOLVANTINE_BIN_DIR};SOLVANTINE_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENV}")
endfunction()

# Tests that start the Telegram helper stand-in (an ASGI app under uvicorn) through the application's
# discovery: Debian's interpreter has uvicorn when the one on PATH does not.
set(SOLV_HELPER_PYTHON python3)
execute_process(COMMAND python3 -c "import uvicorn" RESULT_VARIABLE _solv_uvicorn_missing OUTPUT_QUIET ERROR_QUIET)
if(_solv_uvicorn_missing AND EXISTS /usr/bin/python3)
    set(SOLV_HELPER_PYTHON /usr/bin/python3)
endif()
set(SOLV_HELPER_TEST_ENV TELETHON_PYTHON=${SOLV_HELPER_PYTHON} PYTHONDONTWRITEBYTECODE=1)

# solv_add_gl_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>])
# A QtTest program that draws through OpenGL: run in a virtual X server with Mesa's software GL.
function(solv_add_gl_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test solv_build_config ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=xcb;LIBGL_ALWAYS_SOFTWARE=1;SOLVANTINE_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots;SOLVANTINE_BIN_DIR=${SOLVANTINE_BIN_DIR};SOLVANTINE_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENV}")
endfunction()
