# The Debian package: scripts/package configures a Release build with TESSERA_PACKAGE_LAYOUT=ON and
# CMAKE_INSTALL_PREFIX=/usr, then runs cpack -G DEB.
set(PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PACKAGING_OUT})

string(TIMESTAMP TESSERA_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PACKAGING_DIR}/changelog.in ${PACKAGING_OUT}/changelog @ONLY)

# Manual pages and the changelog are shipped compressed, without time stamps in the gzip header.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(PACKAGE_GZ_FILES)
foreach(pair "tessera.1|man/tessera.1" "tessera.zh_CN.1|man/zh_CN/tessera.1" "changelog|changelog")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 target)
    if(source STREQUAL "changelog")
        set(input ${PACKAGING_OUT}/changelog)
    else()
        set(input ${PACKAGING_DIR}/${source})
    endif()
    get_filename_component(target_dir ${PACKAGING_OUT}/${target} DIRECTORY)
    add_custom_command(OUTPUT ${PACKAGING_OUT}/${target}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${target_dir}
        COMMAND ${GZIP_PROGRAM} -9n -c ${input} > ${PACKAGING_OUT}/${target}.gz
        DEPENDS ${input}
        VERBATIM)
    list(APPEND PACKAGE_GZ_FILES ${PACKAGING_OUT}/${target}.gz)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${PACKAGE_GZ_FILES})

install(FILES ${PACKAGING_OUT}/man/tessera.1.gz DESTINATION share/man/man1)
install(FILES ${PACKAGING_OUT}/man/zh_CN/tessera.1.gz DESTINATION share/man/zh_CN/man1)
install(FILES ${PACKAGING_OUT}/changelog.gz ${PACKAGING_DIR}/copyright DESTINATION share/doc/tessera)
install(FILES ${PACKAGING_DIR}/tessera.desktop DESTINATION share/applications)
install(FILES ${PACKAGING_DIR}/org.tessera.Tessera.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/src/forms/imgs/logo.png DESTINATION share/icons/hicolor/256x256/apps
        RENAME tessera.png)
install(FILES ${PACKAGING_DIR}/tessera-serve.service DESTINATION /lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessera)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessera Developers <developers@tessera.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "office register of items and loans with a local web service")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessera keeps an office's items (dossiers, staff files, books, objects)\n"
    "and lends them to readers. The columns of the item and volume tables are\n"
    "defined at run time from a field-definition workbook. It has a lending\n"
    "desk with borrowing rules and voice prompts, a web service for readers and\n"
    "staff on the local network, timed votes, .docx reports with barcodes and\n"
    "QR codes, PDF tools, and fingerprint and photo capture. Its interface is\n"
    "Chinese.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs and plug-ins it starts or loads at run time, which no linked library names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, libreoffice-writer-nogui | libreoffice-writer, speech-dispatcher, speech-dispatcher-espeak-ng, qt6-speech-speechd-plugin, gstreamer1.0-plugins-good, qt6-translations-l10n, fonts-wqy-microhei")
# The server's own copy program, for backups of a database kept on a PostgreSQL server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "postgresql-client")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PACKAGING_DIR}/postinst ${PACKAGING_DIR}/prerm ${PACKAGING_DIR}/postrm)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
