# Adds every direct subfolder of `dir` that has its own CMakeLists.txt, so a
# new module, test set or tool needs no edit of its parent.
function(velnor_add_subfolders dir)
  file(GLOB _dirs LIST_DIRECTORIES true ${dir}/*)
  foreach(d IN LISTS _dirs)
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
