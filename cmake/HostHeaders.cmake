# Header-only libraries come from the host's /usr/include. A cross compiler
# must not see /usr/include as a whole, so there it reaches each library
# through a folder inside the build tree holding one symlink.
#   quillmere_host_headers(TARGET SUBDIR)  ->  interface library TARGET
function(quillmere_host_headers target subdir)
  add_library(${target} INTERFACE)
  if(CMAKE_CROSSCOMPILING)
    set(shim "${CMAKE_BINARY_DIR}/host-include/${target}")
    file(MAKE_DIRECTORY "${shim}")
    if(NOT EXISTS "${shim}/${subdir}")
      file(CREATE_LINK "/usr/include/${subdir}" "${shim}/${subdir}" SYMBOLIC)
    endif()
    target_include_directories(${target} SYSTEM INTERFACE "${shim}")
  else()
    find_path(_found_${target} "${subdir}" REQUIRED)
    target_include_directories(${target} SYSTEM INTERFACE "${_found_${target}}")
  endif()
endfunction()
