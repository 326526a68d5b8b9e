# Writes the C++ source that carries a module image and its banner as constant data.
#   cmake -DIMAGE=song.hvl -DBANNER=banner.txt -DOUTPUT=song_image.cpp -P embed_song.cmake
# The banner file holds exactly two lines.

function(bytes_as_initializer file out)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  # Sixteen bytes per line keep the generated file readable in a diff.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

file(SIZE "${IMAGE}" image_size)
if(image_size EQUAL 0 OR image_size GREATER 4294967295)
  message(FATAL_ERROR "tickplay: the song image ${IMAGE} has ${image_size} bytes")
endif()

file(READ "${BANNER}" banner_text)
string(REGEX MATCHALL "\n" banner_breaks "${banner_text}")
list(LENGTH banner_breaks banner_lines)
if(NOT banner_lines EQUAL 2 OR NOT banner_text MATCHES "\n$")
  message(FATAL_ERROR "tickplay: the banner ${BANNER} must hold exactly two lines")
endif()

bytes_as_initializer("${IMAGE}" image_bytes)
bytes_as_initializer("${BANNER}" banner_bytes)

file(WRITE "${OUTPUT}.new"
"// Generated from ${IMAGE} and ${BANNER} by data/embed_song.cmake. Do not edit.
#include \"data/song_image.h\"

namespace tickplay {

const uint8_t kSongImage[] = {
    ${image_bytes}
};
const uint32_t kSongImageLength = sizeof kSongImage;

const char kSongBanner[] = {
    ${banner_bytes}
    0};

}  // namespace tickplay
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
