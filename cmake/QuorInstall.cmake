# `cmake --install`: the runtime and the harness (headers and libraries), a CMake package
# (find_package(quor): the targets quor::runtime, quor::harness and quor::harness_main, and
# quor_discover_tests), and pkg-config files (quor-runtime, quor-harness, quor-harness-main) for
# builds without CMake; and where it was built, the fuzzing engine (quor::harness_fuzz,
# quor-harness-fuzz).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUOR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quor)

set(QUOR_INSTALLED_TARGETS quor-runtime quor-harness quor-harness-main)
set(QUOR_PKGCONFIG_MODULES quor-runtime quor-harness quor-harness-main)
if(TARGET quor-harness-fuzz)
  list(APPEND QUOR_INSTALLED_TARGETS quor-harness-fuzz)
  list(APPEND QUOR_PKGCONFIG_MODULES quor-harness-fuzz)
  list(JOIN QUOR_FUZZ_COMPILE_OPTIONS " " QUOR_PKGCONFIG_FUZZ_CFLAGS)
  list(JOIN QUOR_FUZZ_LINK_OPTIONS " " QUOR_PKGCONFIG_FUZZ_LIBS)
endif()
install(TARGETS ${QUOR_INSTALLED_TARGETS}
        EXPORT quorTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${quor_tests_SOURCE_DIR}/components/quor-runtime/include/
                  ${quor_tests_SOURCE_DIR}/components/quor-harness/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.hpp")

install(EXPORT quorTargets NAMESPACE quor:: DESTINATION ${QUOR_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/quorConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/quorConfig.cmake
                              INSTALL_DESTINATION ${QUOR_PACKAGE_DIR})
# Before 1.0, a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/quorConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/quorConfig.cmake
              ${PROJECT_BINARY_DIR}/package/quorConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/QuorDiscoverTests.cmake
              ${CMAKE_CURRENT_LIST_DIR}/QuorDiscoverTestsList.cmake
        DESTINATION ${QUOR_PACKAGE_DIR})

# The pkg-config files find the prefix from their own place, so that `cmake --install --prefix`
# may put the package anywhere.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QUOR_PKGCONFIG_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(QUOR_PKGCONFIG_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(QUOR_PKGCONFIG_PREFIX "\${pcfiledir}/..")
  string(REGEX MATCHALL "[^/]+" libdir_parts "${CMAKE_INSTALL_LIBDIR}")
  foreach(part IN LISTS libdir_parts)
    string(APPEND QUOR_PKGCONFIG_PREFIX "/..")
  endforeach()
  set(QUOR_PKGCONFIG_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUOR_PKGCONFIG_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(QUOR_PKGCONFIG_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(QUOR_PKGCONFIG_DL_LIBS "")
foreach(library IN LISTS CMAKE_DL_LIBS)
  string(APPEND QUOR_PKGCONFIG_DL_LIBS " -l${library}")
endforeach()
foreach(module IN LISTS QUOR_PKGCONFIG_MODULES)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/${module}.pc.in
                 ${PROJECT_BINARY_DIR}/package/${module}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${module}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
