# Writes the page's key module: cmake -DEMULATOR=node -DTOOL=tickplay-keytable.js -DOUTPUT=player-keys.js
# -P keys_module.cmake. The tool's standard output becomes the file, which CMake creates with the
# mode every new file gets.
execute_process(COMMAND ${EMULATOR} ${TOOL} --js OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "tickplay-keytable failed (${status})")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
