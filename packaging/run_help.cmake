# Writes what PROGRAM --help prints into OUTPUT; a program that fails stops
# the build with its own words.
execute_process(COMMAND ${PROGRAM} --help
                OUTPUT_FILE ${OUTPUT}.tmp
                ERROR_VARIABLE error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}: ${error}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
