# Warnings are errors for our own targets; call on every target we define.
function(qb_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
