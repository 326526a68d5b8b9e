# What every target of our own gets, in one place: the warnings (errors on our code only, never
# on GoogleTest or Benchmark), the include root (paths in #include start at the top of the tree:
# "engine/module/song.h", "io/file.h"), and for a program, its entry point on Windows.

set(TICKPLAY_WARNINGS -Wall -Wextra -Werror)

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
