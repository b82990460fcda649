# Installation and the Debian package: both programs in bin/, their manual
# pages in share/man/man1/ (compressed, as Debian installs them), and the
# copyright file in share/doc/tabtools/. The package's programs are stripped,
# as are those of `cmake --install --strip`.
find_program(GZIP gzip REQUIRED)
set(tab_man_pages "")
foreach(page tabscan.1 tabbuild.1)
  set(compressed "${PROJECT_BINARY_DIR}/man/${page}.gz")
  add_custom_command(
    OUTPUT "${compressed}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
    COMMAND ${GZIP} -9n -c "${PROJECT_SOURCE_DIR}/man/${page}" > "${compressed}"
    DEPENDS "${PROJECT_SOURCE_DIR}/man/${page}"
    VERBATIM)
  list(APPEND tab_man_pages "${compressed}")
endforeach()
add_custom_target(man_pages ALL DEPENDS ${tab_man_pages})
install(FILES ${tab_man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/cmake/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tabtools)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "tabtools maintainers <maintainers@users.noreply.c-seed-7ed302ff.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show and write worksheet files of the Lotus worksheet format")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tabscan walks a worksheet file (*.WKS, *.WK1) record by record and shows\nevery record on a paged text screen; tabbuild writes the sample worksheet\nTABSHEET.WKS.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
