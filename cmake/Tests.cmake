include(GoogleTest)

# The system's Python, because the peers' modules (gssapi, pyodbc) are Debian packages.
find_program(VANTOREL_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(VANTOREL_TEST_SECONDS 300)

# Where tests/checks installs the build, stripped, for the tests of the installed drivers.
set(VANTOREL_INSTALLED_PREFIX "${PROJECT_BINARY_DIR}/installed")

# The test programs are many and large, and lld links them in a fraction of the time that the platform's linker
# takes; the libraries that are installed keep the platform's linker.
find_program(VANTOREL_LLD ld.lld)

add_custom_target(threaded_tests)

# GoogleTest's headers, which nearly every file of the tests includes, are compiled once, into a header that every
# test program reuses; it is made by a program of its own, built with the test programs' flags. Nothing else goes in:
# a header that a file did not include could change which function one of its calls finds.
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/tests/test_headers.cpp" CONTENT "int main() { return 0; }\n")
add_executable(test_headers EXCLUDE_FROM_ALL "${PROJECT_BINARY_DIR}/tests/test_headers.cpp")
target_link_libraries(test_headers PRIVATE GTest::gmock)
target_compile_options(test_headers PRIVATE -O0)
target_precompile_headers(test_headers PRIVATE <gmock/gmock.h> <gtest/gtest.h>)

# vantorel_test(<program> ROOM <label> SOURCES <file>... [USES <library>...] [NEEDS <target>...] [THREADS]
#               [SECONDS <limit>])
# A GoogleTest program whose cases are CTest tests labelled with the room. NEEDS names what it loads at run time.
# THREADS has it run under the thread sanitizer too. SECONDS gives a case longer than the usual limit, for the long
# runs, which must finish on a machine that runs every other test beside them.
function(vantorel_test program)
    cmake_parse_arguments(PARSE_ARGV 1 arg "THREADS" "ROOM;SECONDS" "SOURCES;USES;NEEDS")
    if(NOT arg_SECONDS)
        set(arg_SECONDS ${VANTOREL_TEST_SECONDS})
    endif()
    add_executable(${program} ${arg_SOURCES})
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
    target_link_libraries(${program} PRIVATE ${arg_USES} harness GTest::gmock_main)
    # Optimising the tests' own code would only lengthen the build.
    target_compile_options(${program} PRIVATE -O0)
    target_precompile_headers(${program} REUSE_FROM test_headers)
    # A linker may take an archive member for a template instance alone; its other code must not need a driver.
    target_link_options(${program} PRIVATE LINKER:--gc-sections $<$<BOOL:${VANTOREL_LLD}>:-fuse-ld=lld>)
    if(arg_NEEDS)
        add_dependencies(${program} ${arg_NEEDS})
    endif()
    set(label ${arg_ROOM})
    if(arg_THREADS AND VANTOREL_SANITIZERS STREQUAL "thread")
        add_dependencies(threaded_tests ${program})
        string(APPEND label "-threads")
    endif()
    # A long run is started before the rest, so that the others fill the processors around it rather than leave it
    # running alone at the end.
    gtest_discover_tests(${program}
        TEST_PREFIX "${arg_ROOM}."
        DISCOVERY_TIMEOUT 120
        NO_PRETTY_VALUES
        PROPERTIES LABELS ${label} TIMEOUT ${arg_SECONDS} COST ${arg_SECONDS})
    # The rooms that use a driver through the driver manager judge its installed copy too (an unsanitized 64-bit
    # build, as applications load it), after tests/checks has installed the build; the long runs only once.
    if(arg_ROOM MATCHES "_driver$" AND NOT VANTOREL_SANITIZERS AND CMAKE_SIZEOF_VOID_P EQUAL 8)
        gtest_discover_tests(${program}
            TEST_PREFIX "Installed.${arg_ROOM}."
            TEST_FILTER "-*LongRun*"
            DISCOVERY_TIMEOUT 120
            NO_PRETTY_VALUES
            PROPERTIES LABELS Installed TIMEOUT ${arg_SECONDS}
                ENVIRONMENT "VANTOREL_INSTALLED_LIBRARIES=${VANTOREL_INSTALLED_PREFIX}/lib"
                FIXTURES_REQUIRED vantorel_installed)
    endif()
endfunction()

# vantorel_script_test(<name> ROOM <label> SCRIPT <file.py> [ARGS <argument>...])
function(vantorel_script_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOM;SCRIPT" "ARGS")
    add_test(NAME ${arg_ROOM}.${name}
        COMMAND ${VANTOREL_PYTHON} -B "${CMAKE_CURRENT_SOURCE_DIR}/${arg_SCRIPT}" ${arg_ARGS})
    # A script whose cases were skipped (a peer or a capture missing here) is reported as skipped, not as passed.
    set_tests_properties(${arg_ROOM}.${name} PROPERTIES LABELS ${arg_ROOM} TIMEOUT ${VANTOREL_TEST_SECONDS}
        SKIP_REGULAR_EXPRESSION "OK \\(skipped=")
endfunction()
