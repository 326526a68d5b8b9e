# Writes the test build's worklet: the page's own, with its test hook switched on.
file(READ ${INPUT} text)
string(REPLACE "const kTestHook = false;" "const kTestHook = true;" hooked "${text}")
if(hooked STREQUAL text)
  message(FATAL_ERROR "${INPUT}: the line 'const kTestHook = false;' is missing")
endif()
file(WRITE ${OUTPUT} "${hooked}")
