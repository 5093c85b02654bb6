# Every library gathers the sources of its folder tree, so a new file in a
# feature folder needs no edit here.
function(zazur_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.hpp")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Qt's autogen step only re-runs when a header it already knows changes, so a
# newly globbed header with Q_OBJECT would be missed until the build folder is
# cleaned. Each target's source list is kept in a file; when it changes at
# configure time, the autogen stamp is removed so moc runs again.
function(zazur_autogen_tracks_sources)
  foreach(_t ${ARGN})
    if(NOT TARGET ${_t})
      continue()
    endif()
    get_target_property(_srcs ${_t} SOURCES)
    get_target_property(_bin ${_t} BINARY_DIR)
    set(_list "${_bin}/${_t}.sources")
    string(REPLACE ";" "\n" _content "${_srcs}")
    set(_old "")
    if(EXISTS "${_list}")
      file(READ "${_list}" _old)
    endif()
    if(NOT _old STREQUAL _content)
      file(WRITE "${_list}" "${_content}")
      file(REMOVE "${_bin}/${_t}_autogen/timestamp")
    endif()
  endforeach()
endfunction()
