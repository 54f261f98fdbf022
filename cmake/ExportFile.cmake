# A library's exports are named once, in its C header; the file that tells the linker what to
# export is written from them when the build is configured: a module-definition file (.def) for a
# Windows DLL, a version script for a POSIX shared object (which then exports those names and
# nothing else, not even the C++ library's visible template code).

# quelvar_x_names(HEADER OUT): the names of the X-macro list in HEADER, its lines "    X(Name, ...".
function(quelvar_x_names header out)
  file(READ ${header} text)
  string(REGEX MATCHALL "\n +X\\([A-Za-z]+," items "${text}")
  set(names "")
  foreach(item IN LISTS items)
    string(REGEX REPLACE "[^(]*\\(([A-Za-z]+)," "\\1" name "${item}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# quelvar_header_exports(HEADER PREFIX OUT): every function HEADER declares for export: PREFIX<Name>
# for each name of its X-macro list, then each function it declares on its own after a calling
# convention macro ("..._CALL PREFIX<Name>(").
function(quelvar_header_exports header prefix out)
  quelvar_x_names(${header} listed)
  set(names "")
  foreach(name IN LISTS listed)
    list(APPEND names ${prefix}${name})
  endforeach()
  file(READ ${header} text)
  string(REGEX MATCHALL "_CALL ${prefix}[A-Za-z]+\\(" declared "${text}")
  foreach(item IN LISTS declared)
    string(REGEX REPLACE "_CALL (${prefix}[A-Za-z]+)\\(" "\\1" name "${item}")
    list(APPEND names ${name})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# quelvar_export_file(TARGET NAMES...): TARGET, a shared library, exports exactly NAMES. The export
# file's path is the target's property QUELVAR_EXPORT_FILE.
function(quelvar_export_file target)
  if(NOT ARGN)
    message(FATAL_ERROR "quelvar_export_file(${target}): no names to export")
  endif()
  if(WIN32)
    list(JOIN ARGN "\n  " body)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    # The library's own file name, for linkers that make an import library from the file alone.
    file(GENERATE OUTPUT ${file} CONTENT "LIBRARY $<TARGET_FILE_NAME:${target}>\nEXPORTS\n  ${body}\n")
    target_sources(${target} PRIVATE ${file})
  else()
    list(JOIN ARGN ";\n    " body)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${file} CONTENT "{\n  global:\n    ${body};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${file})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
  endif()
  set_property(TARGET ${target} PROPERTY QUELVAR_EXPORT_FILE ${file})
endfunction()
