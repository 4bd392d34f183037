# Test programs get light optimisation whatever the build type asks for: the
# code under test keeps the build's own flags, while a test's own code (its
# assertions, fixtures and helpers) gains nothing from -O2 and -O3 but a
# compile a third longer. A Debug build keeps its -O0. Where LLVM's linker is
# installed (scripts/setup.sh --tests), they link with it, three times as
# fast as the default one; the program itself always links as released.

include(CheckLinkerFlag)

# Every target defined in `folder` and the folders below it, into `out`.
function(_talvora_targets_below folder out)
  get_property(found DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS below)
    _talvora_targets_below(${child} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A test program is a target that links GoogleTest.
function(talvora_optimise_tests_lightly)
  if(NOT WIN32)
    check_linker_flag(CXX -fuse-ld=lld TALVORA_HAVE_LLD)
  endif()
  _talvora_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(libraries MATCHES "GTest::")
      target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
      if(TALVORA_HAVE_LLD AND NOT type STREQUAL "STATIC_LIBRARY")
        target_link_options(${target} PRIVATE -fuse-ld=lld)
      endif()
    endif()
  endforeach()
endfunction()
