find_program(GENCAT gencat REQUIRED)

# vantorel_catalog(<module> [LAYERS <layer>...] [TEXTS <file>...])
# Adds the target <module>_catalog, which merges the fragments messages/<language>/<layer>-*.msg into the module's
# message catalog under locale/. Without LAYERS it takes every fragment. TEXTS are further sources.
function(vantorel_catalog module)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LAYERS;TEXTS")
    if(NOT arg_LAYERS)
        set(arg_LAYERS "*")
    endif()
    set(language en_US)
    list(TRANSFORM arg_LAYERS REPLACE "^.+$" "${PROJECT_SOURCE_DIR}/messages/${language}/\\0-*.msg" OUTPUT_VARIABLE patterns)
    file(GLOB fragments CONFIGURE_DEPENDS ${patterns})
    list(TRANSFORM arg_TEXTS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    list(APPEND fragments ${arg_TEXTS})

    set(folder "${PROJECT_BINARY_DIR}/locale/${language}/LC_MESSAGES")
    set(catalog "${folder}/${module}.mo")
    # Without --new, gencat would keep the texts of the previous catalog. It reads its input in the locale's encoding.
    add_custom_command(OUTPUT "${catalog}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${GENCAT} --new -o "${catalog}" ${fragments}
        DEPENDS ${fragments}
        COMMENT "Merging the message catalog ${module}.mo"
        VERBATIM)
    add_custom_target(${module}_catalog ALL DEPENDS "${catalog}")
    # For the install rules.
    set_target_properties(${module}_catalog PROPERTIES
        VANTOREL_CATALOG_FILE "${catalog}" VANTOREL_CATALOG_LANGUAGE ${language})
endfunction()
