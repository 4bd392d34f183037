# Windows: system DLLs that only one front end needs are bound on first call,
# not when the program starts (docs/internals.md, "Windows"). For each, an
# import library of the delay-load kind is made with dlltool from the exports
# that mingw-w64's own import library names; the first call of one of its
# functions loads the DLL, from the system folder only (libs/os,
# delay_load_win32.cc).
#
# talvora_delayed_system_library(<name>) makes the target
# talvora_delayed_<name>, to link in place of <name>.
function(talvora_delayed_system_library name)
  find_library(_import_library NAMES lib${name}.a NO_CACHE REQUIRED)
  execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${_import_library}
    OUTPUT_VARIABLE _symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL " I __imp_[^\n]+" _imports "${_symbols}")
  list(TRANSFORM _imports REPLACE "^ I __imp_" "")
  list(REMOVE_DUPLICATES _imports)
  list(SORT _imports)
  list(JOIN _imports "\n" _exports)

  set(_folder ${PROJECT_BINARY_DIR}/delay-load)
  set(_definition ${_folder}/${name}.def)
  set(_library ${_folder}/lib${name}_delayed.a)
  file(MAKE_DIRECTORY ${_folder})
  file(WRITE ${_definition}.new "LIBRARY ${name}.dll\nEXPORTS\n${_exports}\n")
  file(COPY_FILE ${_definition}.new ${_definition} ONLY_IF_DIFFERENT)
  file(REMOVE ${_definition}.new)
  # A fixed prefix for dlltool's member names: the default one holds its
  # process id, and the archive would differ from build to build.
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${_definition} --dllname ${name}.dll
      --output-delaylib ${_library} --temp-prefix ${name}_delayed
    WORKING_DIRECTORY ${_folder} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${_import_library})

  add_library(talvora_delayed_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(talvora_delayed_${name} PROPERTIES IMPORTED_LOCATION ${_library})
  target_link_libraries(talvora_delayed_${name} INTERFACE talvora_os_delay_load)
endfunction()

foreach(_name ws2_32 mswsock bcrypt winhttp advapi32 user32)
  talvora_delayed_system_library(${_name})
endforeach()
