# vantorel_driver(<module> SOURCES <file>... [LAYERS <layer>...] [TEXTS <file>...] [EXPORTS <symbol>...])
# A driver library lib/<module>.so with its message catalog. It holds its own copy of the given layers and of those
# beneath them, and shows only what the version script lists, and the driver's own EXPORTS beside.
function(vantorel_driver module)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LAYERS;TEXTS;EXPORTS")
    set(script "${PROJECT_SOURCE_DIR}/framework/api/exports.map")
    if(arg_EXPORTS)
        file(READ "${script}" exports)
        list(JOIN arg_EXPORTS ";\n        " own)
        string(REPLACE "    local: *;" "        /* ${module} */\n        ${own};\n\n    local: *;" exports "${exports}")
        set(script "${CMAKE_CURRENT_BINARY_DIR}/${module}_exports.map")
        file(WRITE "${script}" "${exports}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/framework/api/exports.map")
    endif()

    add_library(${module} MODULE ${arg_SOURCES} "${PROJECT_SOURCE_DIR}/framework/api/module_identity.cpp")
    set_target_properties(${module} PROPERTIES PREFIX "" LINK_DEPENDS "${script}")
    target_link_libraries(${module} PRIVATE ${arg_LAYERS} framework)
    # Nothing in the library refers to its exports, so the linker would leave them in the archives.
    set_property(TARGET ${module} PROPERTY LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,framework,setup_loader,support")
    target_link_options(${module} PRIVATE
        "LINKER:--version-script=${script},-Bsymbolic,--no-undefined,--gc-sections,-z,nodelete,-z,relro,-z,now")

    vantorel_catalog(${module} LAYERS support setup framework ${arg_LAYERS} TEXTS ${arg_TEXTS})
    add_dependencies(${module} ${module}_catalog)
endfunction()
