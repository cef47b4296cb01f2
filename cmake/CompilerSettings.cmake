set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# The build tree has the layout of an installation, so a library finds its catalog in the same way in both.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/lib")

add_compile_definitions(_GNU_SOURCE _FILE_OFFSET_BITS=64 $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
add_compile_options(
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough -Werror
    -Wno-missing-field-initializers # designated initialisers leave the other fields at their defaults on purpose
    -fstack-protector-strong -ffunction-sections -fdata-sections)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports impossible overlaps inside std::string when it optimises.
    add_compile_options(-Wno-restrict)
    # A library's thread-local values are reached through TLS descriptors: a few instructions where the general
    # dynamic model calls __tls_get_addr on every look-up (the diagnostics of each call find their list in this way).
    # On 32-bit x86 lld refuses the code that GCC emits for them, so there the general model stays.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
        add_compile_options(-mtls-dialect=gnu2)
    endif()
endif()

set(VANTOREL_SANITIZERS "" CACHE STRING "Sanitizers to build with, as for -fsanitize")
if(VANTOREL_SANITIZERS)
    add_compile_options(-fsanitize=${VANTOREL_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${VANTOREL_SANITIZERS})
endif()

# A toolchain for another processor names the emulator its programs run under. Where the kernel starts them itself,
# as most x86-64 kernels do 32-bit x86 programs, the tests run as they are: sooner, and on the real processor.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(native_probe "${PROJECT_BINARY_DIR}/CMakeFiles/native_probe")
    file(WRITE "${native_probe}.cpp" "int main() { return 0; }\n")
    try_compile(native_probe_built "${native_probe}.dir" "${native_probe}.cpp" COPY_FILE "${native_probe}")
    if(native_probe_built)
        execute_process(COMMAND "${native_probe}" RESULT_VARIABLE native_probe_result OUTPUT_QUIET ERROR_QUIET)
        if(native_probe_result EQUAL 0)
            set(CMAKE_CROSSCOMPILING_EMULATOR "")
        endif()
    endif()
endif()
