# The browser build's compiler and linker settings (emscripten). The loader
# throws and catches, so exceptions stay on. SNOWFALL_XMP_INCLUDE_DIR is where
# libxmp's header for the browser build is (only its error codes are used);
# SNOWFALL_WEB_DATA the folder of show data packed as the program's default
# data, seen by the show as /data.
set(SNOWFALL_XMP_INCLUDE_DIR "" CACHE PATH "folder holding xmp.h")
set(SNOWFALL_WEB_DATA "" CACHE PATH "show data folder packed into snowfall.data")

add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# Link-time optimisation: the engine's layers are separate libraries, which
# it optimises across (what it gained is in docs/performance.md: a little).
add_compile_options(-flto)
add_link_options(-flto)

# WebAssembly SIMD: emscripten's SSE2 headers turn the SSE2 forms of the
# kernels (the fill's blocks, the smoothing pass, the vertex transform) into
# wasm SIMD instructions. Every browser with SIMD also has the saturating
# float-to-int conversions, one instruction each where the scalar build
# guards a trapping one with a range test. Off, the build takes the scalar
# forms and is named snowfall-scalar, the page's choice for a browser
# without SIMD.
option(SNOWFALL_WEB_SIMD "Build the browser program for WebAssembly SIMD" ON)
if(SNOWFALL_WEB_SIMD)
  add_compile_options(-msimd128 -msse2 -mnontrapping-fptoint)
  add_link_options(-msimd128 -mnontrapping-fptoint)
endif()

function(snowfall_web_program target)
  target_link_options(${target} PRIVATE
    -sMODULARIZE=1 -sEXPORT_NAME=create_snowfall -sENVIRONMENT=web
    -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1 -sEXIT_RUNTIME=0
    -sEXPORTED_FUNCTIONS=_web_start,_web_step,_web_timedemo_step,_web_frame,_web_stage,_web_status,_web_set_view,_web_view,_web_paused,_malloc,_free
    -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString,stringToUTF8,lengthBytesUTF8)
  if(NOT SNOWFALL_WEB_SIMD)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}-scalar)
  endif()
  if(SNOWFALL_WEB_DATA)
    target_link_options(${target} PRIVATE "--preload-file=${SNOWFALL_WEB_DATA}@/data")
  endif()
endfunction()
