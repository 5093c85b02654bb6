# Fails when the application's executable needs, at start, a library that is
# only loaded once it is used: the face code's libraries (vision, networks),
# the wallpaper subject's, and what they bring (any of OpenCV, protobuf).
# (What a started application maps is checked by the Startup test.)
#
# Run: cmake -DAPP=<executable> -P cmake/CheckStartLibraries.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT APP)
  message(FATAL_ERROR "APP is not set")
endif()
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${APP} OUTPUT_VARIABLE _dynamic RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${APP}")
endif()
set(_faults "")
foreach(_lazy libvizel-vision libvizel-networks libzazur-subject libopencv_ libprotobuf)
  if(_dynamic MATCHES "NEEDED[^\n]*\\[${_lazy}")
    list(APPEND _faults "${_lazy}")
  endif()
endforeach()
if(_faults)
  string(REPLACE ";" ", " _list "${_faults}")
  message(FATAL_ERROR "The application loads at start what it should load on first use: ${_list}")
endif()
