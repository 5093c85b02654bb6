# Every library gathers the sources of its folder tree, so a new file in a
# feature folder needs no edit here.
function(zazur_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.hpp")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
