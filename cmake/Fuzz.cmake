# Coverage-guided fuzzing with libFuzzer. Off, every build still has each target's replay program, which feeds the
# inputs kept under tests/fuzz/<target>/ to the same entry function. On (clang only), the whole tree is built with
# coverage instrumentation and each target also becomes a fuzzer, bin/<target>_fuzzer.
option(VANTOREL_FUZZ "Build the fuzzers (clang with libFuzzer)" OFF)
if(VANTOREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VANTOREL_FUZZ needs clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    # Warnings are the other builds' concern; another compiler's opinions must not stop a fuzzing run.
    add_compile_options(-Wno-error)
endif()

# vantorel_fuzz_target(<name> SOURCES <file>... [USES <library>...] [NEEDS <target>...] [THREADS])
# The entry function LLVMFuzzerTestOneInput of the sources as the CTest test fuzz.<name>, which replays every file
# of tests/fuzz/<name>/, and with VANTOREL_FUZZ as the fuzzer <name>_fuzzer. THREADS has the replay run under the
# thread sanitizer too.
function(vantorel_fuzz_target name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "THREADS" "" "SOURCES;USES;NEEDS")
    set(programs ${name}_replay)
    add_executable(${name}_replay ${arg_SOURCES} "${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp")
    if(VANTOREL_FUZZ)
        list(APPEND programs ${name}_fuzzer)
        add_executable(${name}_fuzzer ${arg_SOURCES})
        target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    endif()
    foreach(program IN LISTS programs)
        set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
        target_link_libraries(${program} PRIVATE ${arg_USES})
        target_link_options(${program} PRIVATE LINKER:--gc-sections)
        if(arg_NEEDS)
            add_dependencies(${program} ${arg_NEEDS})
        endif()
    endforeach()
    set(label fuzz)
    if(arg_THREADS AND VANTOREL_SANITIZERS STREQUAL "thread")
        add_dependencies(threaded_tests ${name}_replay)
        set(label fuzz-threads)
    endif()
    add_test(NAME fuzz.${name} COMMAND ${name}_replay "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
    set_tests_properties(fuzz.${name} PROPERTIES LABELS ${label} TIMEOUT ${VANTOREL_TEST_SECONDS})
endfunction()
