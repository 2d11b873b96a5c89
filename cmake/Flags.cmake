# Warnings and the floating-point rules every target shares.
# The frames must come out bit for bit the same with g++ and clang, so float
# arithmetic is plain IEEE single precision: no fused multiply-add, no fast-math.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

if(SNOWFALL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# The fuzz targets only find their way through code that carries coverage
# instrumentation, so in a fuzzing build every library gets it.
if(SNOWFALL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Adds a library of one subsystem: snowfall_add_library(name SOURCES... DEPS ...)
function(snowfall_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()
