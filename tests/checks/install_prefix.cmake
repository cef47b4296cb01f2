# Installs the build afresh, stripped, into PREFIX, as a user installs it.
#     cmake -DBUILD=<build directory> -DPREFIX=<prefix> -P install_prefix.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
