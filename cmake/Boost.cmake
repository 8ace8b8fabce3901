# Boost is used header-only. A cross compiler must not see /usr/include as a whole,
# so it reaches the Boost headers through a folder holding a single symlink.
add_library(quillmere_boost INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(_boost_shim "${CMAKE_BINARY_DIR}/boost-include")
  file(MAKE_DIRECTORY "${_boost_shim}")
  if(NOT EXISTS "${_boost_shim}/boost")
    file(CREATE_LINK /usr/include/boost "${_boost_shim}/boost" SYMBOLIC)
  endif()
  target_include_directories(quillmere_boost SYSTEM INTERFACE "${_boost_shim}")
else()
  find_path(QUILLMERE_BOOST_INCLUDE boost/version.hpp REQUIRED)
  target_include_directories(quillmere_boost SYSTEM INTERFACE "${QUILLMERE_BOOST_INCLUDE}")
endif()
