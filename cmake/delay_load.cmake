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

  # Made afresh in a scratch folder and copied only when it changed, so that
  # configuring again does not relink everything. dlltool names the
  # archive's members after the output file: the same bytes in every build
  # folder.
  set(_folder ${PROJECT_BINARY_DIR}/delay-load)
  set(_scratch ${_folder}/new)
  set(_library ${_folder}/lib${name}_delayed.a)
  file(MAKE_DIRECTORY ${_scratch})
  file(WRITE ${_scratch}/${name}.def "LIBRARY ${name}.dll\nEXPORTS\n${_exports}\n")
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${name}.def --dllname ${name}.dll
      --output-delaylib lib${name}_delayed.a
    WORKING_DIRECTORY ${_scratch} COMMAND_ERROR_IS_FATAL ANY)
  file(COPY_FILE ${_scratch}/lib${name}_delayed.a ${_library} ONLY_IF_DIFFERENT)
  file(REMOVE_RECURSE ${_scratch})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${_import_library})

  add_library(talvora_delayed_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(talvora_delayed_${name} PROPERTIES IMPORTED_LOCATION ${_library})
  target_link_libraries(talvora_delayed_${name} INTERFACE talvora_os_delay_load)
endfunction()

foreach(_name ws2_32 mswsock bcrypt winhttp advapi32 user32)
  talvora_delayed_system_library(${_name})
endforeach()
