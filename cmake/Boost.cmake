# Boost is used header-only, from Debian's libboost-dev.
include(${CMAKE_CURRENT_LIST_DIR}/HostHeaders.cmake)
quillmere_host_headers(quillmere_boost boost)
