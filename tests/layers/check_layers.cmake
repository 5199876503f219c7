# Builds the layer probes: every allowed one must compile, every forbidden one
# must fail because the higher layer's header, which exists in the tree, is
# not found.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${ALLOWED}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "an include of a lower layer failed:\n${out}")
endif()
foreach(case IN LISTS FORBIDDEN)
  string(REPLACE ":" ";" parts "${case}")
  list(GET parts 0 target)
  list(GET parts 1 header)
  if(NOT EXISTS ${SOURCE_DIR}/${header})
    message(FATAL_ERROR "${target} probes ${header}, which is not in the tree: name one that is")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "${target} compiled an include of ${header} from a lower layer")
  endif()
  string(FIND "${out}" "${header}: No such file" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${target} failed for another reason than the missing ${header}:\n${out}")
  endif()
  message(STATUS "${target}: ${header} refused")
endforeach()
