# What `cmake --install` and cpack ship: the library, its declarations for
# every host language, the CMake package, natively the pkg-config file and
# the client's declarations, the license and the manual, and on Windows a
# README.txt for the zip's user and SHA256SUMS over all of it.

install(TARGETS lobFetch EXPORT lobFetchTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# C and C++, Delphi and Free Pascal, .NET.
install(FILES ${LOBFETCH_INCLUDE_DIR}/lobFetch.h bindings/pascal/lobFetchApi.pas
              bindings/dotnet/LobFetch.cs
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  # For toolchains that make their own import library.
  install(FILES ${LOBFETCH_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES LICENSE DESTINATION .)
  # README.txt, for the zip's user, in Windows' line ends: what is in it,
  # how to run lobfetch.exe, how to check SHA256SUMS.
  math(EXPR LOBFETCH_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
  configure_file(cmake/README-windows.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
else()
  # Natively the package brings its client (the SQLite one), so a host that
  # opens its cursor with sqlcnc finds the client's declarations here too.
  install(FILES src/UnitSqlApi.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # A host calls the client itself (sqlcnc, sqldis): linking lobFetch links
  # the installed libsqlwntm.so too. On Windows the host links its own client.
  target_link_libraries(lobFetch INTERFACE
    $<INSTALL_INTERFACE:$<INSTALL_PREFIX>/${CMAKE_INSTALL_LIBDIR}/libsqlwntm.so>)
endif()

# The manual, the README with docs/ beside it as in the sources, their
# links made to hold within the install (cmake/manual.cmake): at the root
# of a Windows install, beside the license.
if(WIN32)
  set(LOBFETCH_MANUAL_DIR .)
else()
  set(LOBFETCH_MANUAL_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
include(${PROJECT_SOURCE_DIR}/cmake/manual.cmake)
set(LOBFETCH_SHIPPED_SOURCES
  include/lobFetch.h.in ${CMAKE_INSTALL_INCLUDEDIR}/lobFetch.h
  bindings/pascal/lobFetchApi.pas ${CMAKE_INSTALL_INCLUDEDIR}/lobFetchApi.pas
  bindings/dotnet/LobFetch.cs ${CMAKE_INSTALL_INCLUDEDIR}/LobFetch.cs)
if(NOT WIN32)
  list(APPEND LOBFETCH_SHIPPED_SOURCES src/UnitSqlApi.h ${CMAKE_INSTALL_INCLUDEDIR}/UnitSqlApi.h)
endif()
lobfetch_install_manual(MANUAL_DIR ${LOBFETCH_MANUAL_DIR} SHIPPED ${LOBFETCH_SHIPPED_SOURCES})

# The CMake package: find_package(lobFetch 1.0 CONFIG) gives lobFetch::lobFetch.
# Any 1.x release serves a host written for 1.0, of the same platform and
# bitness.
set(LOBFETCH_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lobFetch)
install(EXPORT lobFetchTargets NAMESPACE lobFetch:: DESTINATION ${LOBFETCH_PACKAGE_DIR})
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/lobFetchConfig.cmake [=[
# lobFetch::lobFetch: lobFetch.h and the library that exports lobFetchColumn.
include("${CMAKE_CURRENT_LIST_DIR}/lobFetchTargets.cmake")
]=])
include(CMakePackageConfigHelpers)
set(LOBFETCH_VERSION_FILE ${CMAKE_CURRENT_BINARY_DIR}/lobFetchConfigVersion.cmake)
write_basic_package_version_file(${LOBFETCH_VERSION_FILE} COMPATIBILITY SameMajorVersion)
# A package of another platform would fail only at the link: refused here,
# with the reason in the list of packages CMake considered.
if(WIN32)
  set(LOBFETCH_PLATFORM "Windows ${LOBFETCH_ARCH}")
else()
  set(LOBFETCH_PLATFORM "${CMAKE_SYSTEM_NAME}")
endif()
file(APPEND ${LOBFETCH_VERSION_FILE} "
if(NOT CMAKE_SYSTEM_NAME STREQUAL \"${CMAKE_SYSTEM_NAME}\")
  set(PACKAGE_VERSION \"\${PACKAGE_VERSION}, a package for ${LOBFETCH_PLATFORM}: this build is for \${CMAKE_SYSTEM_NAME}\")
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lobFetchConfig.cmake ${LOBFETCH_VERSION_FILE}
        DESTINATION ${LOBFETCH_PACKAGE_DIR})

if(NOT WIN32)
  # pkg-config's lobFetch.pc, which finds the prefix from where it lies.
  file(RELATIVE_PATH LOBFETCH_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" LOBFETCH_PC_PREFIX "${LOBFETCH_PC_PREFIX}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/lobFetch.pc
"prefix=\${pcfiledir}/${LOBFETCH_PC_PREFIX}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: lobFetch
Description: Copies one long column value of one row into the caller's memory
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -llobFetch -lsqlwntm
Cflags: -I\${includedir}
")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lobFetch.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

if(WIN32)
  # SHA256SUMS, written after the last install rule of the whole project
  # (the tools' are added later) over the files as installed.
  cmake_language(DEFER CALL install SCRIPT ${PROJECT_SOURCE_DIR}/cmake/sha256sums.cmake)
endif()

# `cpack` in a Windows build gives a zip of what a Windows host needs.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_VENDOR "lobFetch")
if(WIN32)
  set(CPACK_PACKAGE_FILE_NAME "lobFetch-${PROJECT_VERSION}-${LOBFETCH_ARCH}")
else()
  set(CPACK_PACKAGE_FILE_NAME "lobFetch-${PROJECT_VERSION}-linux")
endif()
include(CPack)
