# Under Wine each start of a test program costs far more than on Linux, and
# listing a program's tests at build time would start each one once more: a
# GoogleTest program is one CTest test there, run through the emulator.
function(gtest_discover_tests target)
  add_test(NAME ${target} COMMAND ${target})
endfunction()
