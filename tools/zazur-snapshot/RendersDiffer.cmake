# Renders one scene in two option sets and fails when the pictures are the
# same: the options must reach what is drawn.
#   cmake -DTOOL=<zazur-snapshot> -DSCENE=<name> -DA="k=v;..." -DB="k=v;..." -DOUT=<dir> -P RendersDiffer.cmake
file(MAKE_DIRECTORY "${OUT}")
foreach(_side A B)
  execute_process(COMMAND "${TOOL}" "${SCENE}" ${${_side}} -o "${OUT}/${_side}.png"
                  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${SCENE} ${${_side}} did not render (${_rc})")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}/A.png" "${OUT}/B.png" RESULT_VARIABLE _same)
if(_same EQUAL 0)
  message(FATAL_ERROR "${SCENE}: '${A}' and '${B}' render the same picture")
endif()
