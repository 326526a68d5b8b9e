# Writes the page's service worker with its version: the SHA-256 of the files it keeps, so that
# every build that changes one of them brings a new copy to the browsers that have the page.
#   cmake -DINPUT=sw.js -DOUTPUT=.../sw.js "-DFILES=a;b;..." -P stamp_sw.cmake
set(all "")
foreach(file IN LISTS FILES)
  file(SHA256 ${file} hash)
  string(APPEND all "${hash}")
endforeach()
string(SHA256 version "${all}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${INPUT} text)
string(REPLACE "const kVersion = 'unbuilt';" "const kVersion = '${version}';" stamped "${text}")
if(stamped STREQUAL text)
  message(FATAL_ERROR "${INPUT}: the line \"const kVersion = 'unbuilt';\" is missing")
endif()
file(WRITE ${OUTPUT} "${stamped}")
