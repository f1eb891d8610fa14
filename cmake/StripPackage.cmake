# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged package tree: every ELF
# file (the programs, the engine library, data/app.so, any plug-in under
# data/) is stripped the way dh_strip does, so the package carries no debug
# information or symbols beyond those the dynamic linker needs.
if(NOT CPACK_TAVRIX_STRIP)
  message(FATAL_ERROR "no strip program: binutils is missing")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(stripped 0)
foreach(path IN LISTS staged)
  if(IS_SYMLINK "${path}")
    continue()
  endif()
  file(READ "${path}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(
    COMMAND "${CPACK_TAVRIX_STRIP}" --strip-unneeded --remove-section=.comment
            --remove-section=.note "${path}"
    RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${path}: ${error}")
  endif()
  math(EXPR stripped "${stripped} + 1")
endforeach()
if(stripped EQUAL 0)
  message(FATAL_ERROR "no ELF file in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
message(STATUS "Stripped ${stripped} ELF files")
