# What `cmake --install` lays out under the prefix. A driver finds its message catalog through the directory above
# its own, so the libraries go to lib and the catalogs to locale beside it, whatever the platform calls its library
# folder.
set(VANTOREL_INSTALL_LIBDIR lib)
set(VANTOREL_INSTALL_LOCALEDIR locale)

# vantorel_install_driver(<module>)
# Installs lib/<module>.so and its message catalog. Test drivers are built with vantorel_driver too, and stay out.
function(vantorel_install_driver module)
    get_target_property(catalog ${module}_catalog VANTOREL_CATALOG_FILE)
    get_target_property(language ${module}_catalog VANTOREL_CATALOG_LANGUAGE)
    install(TARGETS ${module} LIBRARY DESTINATION ${VANTOREL_INSTALL_LIBDIR})
    install(FILES "${catalog}" DESTINATION "${VANTOREL_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES")
endfunction()

# What applications compile against.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/vantorel" DESTINATION include)
