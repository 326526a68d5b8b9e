# What every target of our own gets, in one place: the warnings (errors on our code only, never
# on GoogleTest or Benchmark), the include root (paths in #include start at the top of the tree:
# "engine/module/song.h", "io/file.h"), and for a program, its entry point on Windows.

# Beyond -Wall -Wextra: a name that hides another (-Wshadow), a value that may change in an
# implicit narrowing or signedness change (-Wconversion, -Wsign-conversion; every wrap is written
# as a cast to the stored width), and C casts, which say neither what they convert nor why
# (-Wold-style-cast, C++ only).
set(TICKPLAY_WARNINGS -Wall -Wextra -Werror -Wshadow -Wconversion -Wsign-conversion
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)

# tickplay_code(TARGET): a library or program of ours.
function(tickplay_code target)
  target_compile_options(${target} PRIVATE ${TICKPLAY_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# tickplay_program(TARGET): a program of ours whose entry is TICKPLAY_MAIN (cli/run_main.h):
# wmain on Windows, which takes the command line as UTF-16.
function(tickplay_program target)
  tickplay_code(${target})
  if(WIN32)
    target_link_options(${target} PRIVATE -municode)
  endif()
endfunction()
