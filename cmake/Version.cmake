# The version lives only in project() of the top CMakeLists.txt. This writes it
# into the build tree for the resource scripts and for whatever else needs it:
#   generated/quillmere/Version.h         QUILLMERE_VERSION "X.Y.Z" and its parts
#   generated/quillmere/quillmere.manifest the program's manifest, X.Y.Z.0
# and gives the interface library quillmere_version that puts generated/ on the
# include path (the resource compiler's too).
foreach(part MAJOR MINOR PATCH)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    set(PROJECT_VERSION_${part} 0)
  endif()
endforeach()
set(QUILLMERE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/Version.h.in" "${QUILLMERE_GENERATED_DIR}/quillmere/Version.h" @ONLY)
set(QUILLMERE_MANIFEST "${QUILLMERE_GENERATED_DIR}/quillmere/quillmere.manifest")
configure_file("${PROJECT_SOURCE_DIR}/resources/quillmere.manifest.in" "${QUILLMERE_MANIFEST}" @ONLY)

add_library(quillmere_version INTERFACE)
target_include_directories(quillmere_version INTERFACE "${QUILLMERE_GENERATED_DIR}")
