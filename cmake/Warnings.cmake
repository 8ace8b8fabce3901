# Our own targets build with every warning as an error; third-party headers come in as system headers.
function(quillmere_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
                              -Woverloaded-virtual -Werror>)
endfunction()
