# What `cmake --install` puts where: the module and its headers, the reference disk-client beside
# the module (where the module loads it from), the quelvar command, a CMake package
# (find_package(Quelvar) gives the imported target Quelvar::quelvar), a pkg-config file on POSIX,
# and on Windows the import libraries a host links with: libquelvar.dll.a for MinGW and
# Quelvar.lib, made from the module's export file, for other linkers.
if(NOT TARGET quelvar)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The DLLs live with the programs on Windows (the loader looks there), the shared objects in lib.
if(WIN32)
  set(QUELVAR_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(QUELVAR_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(QUELVAR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quelvar)

install(TARGETS quelvar
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/quelvar.h ${CMAKE_SOURCE_DIR}/include/qzhdc.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET qzdiskclient)
  install(TARGETS qzdiskclient
    RUNTIME DESTINATION ${QUELVAR_MODULE_DIR}
    LIBRARY DESTINATION ${QUELVAR_MODULE_DIR})
endif()
if(TARGET quelvar_cli)
  install(TARGETS quelvar_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The package's files find the prefix from their own place, so an installed tree can be moved.
string(REGEX REPLACE "[^/]+" ".." QUELVAR_PACKAGE_TO_PREFIX ${QUELVAR_PACKAGE_DIR})

if(WIN32)
  get_target_property(QUELVAR_DEF_FILE quelvar QUELVAR_EXPORT_FILE)
  string(REGEX REPLACE "g\\+\\+(-posix)?$" "dlltool" QUELVAR_DLLTOOL_NAME ${CMAKE_CXX_COMPILER})
  find_program(QUELVAR_DLLTOOL NAMES ${QUELVAR_DLLTOOL_NAME} dlltool llvm-dlltool)
  if(QUELVAR_DLLTOOL)
    set(QUELVAR_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/lib/Quelvar.lib)
    add_custom_command(OUTPUT ${QUELVAR_MSVC_IMPLIB}
      COMMAND ${QUELVAR_DLLTOOL} -d ${QUELVAR_DEF_FILE} -D Quelvar.dll -l ${QUELVAR_MSVC_IMPLIB}
      DEPENDS ${QUELVAR_DEF_FILE}
      COMMENT "Import library Quelvar.lib from the module's export file")
    add_custom_target(quelvar_msvc_implib ALL DEPENDS ${QUELVAR_MSVC_IMPLIB})
    install(FILES ${QUELVAR_MSVC_IMPLIB} ${QUELVAR_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  # MinGW links the .dll.a; other linkers the .lib made from the export file.
  set(QUELVAR_LINK_PROPERTIES "
  if(NOT MINGW AND EXISTS \"\${_quelvar_prefix}/${CMAKE_INSTALL_LIBDIR}/Quelvar.lib\")
    set_target_properties(Quelvar::quelvar PROPERTIES IMPORTED_IMPLIB \"\${_quelvar_prefix}/${CMAKE_INSTALL_LIBDIR}/Quelvar.lib\")
  else()
    set_target_properties(Quelvar::quelvar PROPERTIES
      IMPORTED_IMPLIB \"\${_quelvar_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:quelvar>\")
  endif()")
else()
  set(QUELVAR_LINK_PROPERTIES "
  set_target_properties(Quelvar::quelvar PROPERTIES IMPORTED_SONAME \"$<TARGET_SONAME_FILE_NAME:quelvar>\")")
endif()

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/QuelvarConfig.cmake CONTENT
"# The Quelvar module: find_package(Quelvar) defines the imported target Quelvar::quelvar.
get_filename_component(_quelvar_prefix \"\${CMAKE_CURRENT_LIST_DIR}/${QUELVAR_PACKAGE_TO_PREFIX}\" ABSOLUTE)
if(NOT TARGET Quelvar::quelvar)
  add_library(Quelvar::quelvar SHARED IMPORTED)
  set_target_properties(Quelvar::quelvar PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"\${_quelvar_prefix}/${CMAKE_INSTALL_INCLUDEDIR}\"
    IMPORTED_LOCATION \"\${_quelvar_prefix}/${QUELVAR_MODULE_DIR}/$<TARGET_FILE_NAME:quelvar>\")
${QUELVAR_LINK_PROPERTIES}
endif()
# The folder that holds the module and, beside it, the disk-client library it loads.
set(Quelvar_MODULE_DIR \"\${_quelvar_prefix}/${QUELVAR_MODULE_DIR}\")
unset(_quelvar_prefix)
")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QuelvarConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/QuelvarConfig.cmake ${CMAKE_BINARY_DIR}/package/QuelvarConfigVersion.cmake
  DESTINATION ${QUELVAR_PACKAGE_DIR})

if(NOT WIN32)
  string(REGEX REPLACE "[^/]+" ".." QUELVAR_PC_TO_PREFIX ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(WRITE ${CMAKE_BINARY_DIR}/package/quelvar.pc
"prefix=\${pcfiledir}/${QUELVAR_PC_TO_PREFIX}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: Quelvar
Description: One file-access API over local files and the hard disks of a network video recorder
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -lquelvar
Cflags: -I\${includedir}
")
  install(FILES ${CMAKE_BINARY_DIR}/package/quelvar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
