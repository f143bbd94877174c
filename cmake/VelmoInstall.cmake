# What `cmake --install` puts under the prefix:
#   lib/          libvelmo.so (and its version links), velmo-resources.asset beside it,
#                 cmake/velmo/ (find_package(velmo): the imported target velmo::velmo),
#                 pkgconfig/velmo.pc
#   include/velmo/velmo.h   the C interface a native host uses
#   bin/          velmo-preview, velmo-pack, velmo-targetc
#   share/java/velmo.jar    the Java facade org.velmo.Velmo (and velmo-example.jar)
#   share/velmo/  samples/ (the Fox packages), examples/ (the native host, the Java receiver
#                 and the desktop example host, as sources that build against this prefix)
#   share/doc/velmo/        README.md, LICENSE, THIRD-PARTY-NOTICES.md, CHANGELOG.md, docs/
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(velmo INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS velmo EXPORT velmoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/velmo/velmo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmo)

set(velmo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velmo)
install(EXPORT velmoTargets NAMESPACE velmo:: DESTINATION ${velmo_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/velmoConfig.cmake.in ${PROJECT_BINARY_DIR}/velmoConfig.cmake
  INSTALL_DESTINATION ${velmo_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velmoConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velmoConfig.cmake ${PROJECT_BINARY_DIR}/velmoConfigVersion.cmake DESTINATION ${velmo_cmake_dir})

# The prefix from the file's own place, so the prefix may move (cmake --install --prefix).
file(RELATIVE_PATH velmo_pc_to_prefix /velmo-prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /velmo-prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/velmo.pc.in ${PROJECT_BINARY_DIR}/velmo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_BINARY_DIR}/java/velmo.jar ${PROJECT_BINARY_DIR}/java/velmo-example.jar
  DESTINATION ${CMAKE_INSTALL_DATADIR}/java)

if(VELMO_BUILD_TOOLS)
  install(TARGETS velmo-preview velmo-pack velmo-targetc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/samples/Fox.dat ${PROJECT_BINARY_DIR}/samples/Fox.asset
    ${PROJECT_BINARY_DIR}/samples/ARSample.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/samples)
  # The AR sample's pictures: to print or show to a camera (box.png is also a picture target).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/AR/pictures/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/samples/AR-pictures)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/native-host ${PROJECT_SOURCE_DIR}/samples/java-host
  DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/java/example/org DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/examples/desktop-host)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
