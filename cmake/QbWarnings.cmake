# Warnings for our own targets; call on every target we define. They are errors only when
# QB_WERROR is ON, as in the project's presets and CI: someone building with their own
# compiler or flags gets the warnings without a failed build.
option(QB_WERROR "Treat compiler warnings in the project's own code as errors" OFF)

function(qb_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${QB_WERROR}>:-Werror>)
endfunction()
