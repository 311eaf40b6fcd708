# The Debian package, built by scripts/package with cpack from what `cmake --install` puts in
# place. The libraries the programs link give most dependencies (dpkg-shlibdeps); the list
# below names what is only loaded at run time.
set(tallyra_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/tallyra")
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright" DESTINATION "${tallyra_doc_dir}")
find_program(GZIP gzip)
if(GZIP)
  set(changelog "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog")
  add_custom_command(OUTPUT "${changelog}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog"
      "${changelog}"
    COMMAND "${GZIP}" -9 -n -f "${changelog}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog"
    VERBATIM)
  add_custom_target(tallyra_changelog ALL DEPENDS "${changelog}.gz")
  install(FILES "${changelog}.gz" DESTINATION "${tallyra_doc_dir}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyra)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "Quorvel <support@tallyra.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search-ranking and friend-link checks for Taobao and Paipai shops")
set(CPACK_PACKAGE_DESCRIPTION
  "Tallyra is a desktop tool for people who run shops on the Taobao and Paipai
marketplaces. For every watched item it searches the marketplace's result pages
and records where the item stands, keeping the last three results; it checks
whether the shops in a shop's friend-link block link back to it; and it makes
the background-music and Wangwang online-status snippets for shop decoration.
The package holds the window program, tallyra, and the same work without a
window for scheduled jobs, tallyra-cli.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tallyra.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TALLYRA_GUI)
  # The web engine's helper process, the platform plugins and a font with Chinese glyphs.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6webenginecore6-bin, qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
include(CPack)
