# The dustline program for WebAssembly (cmake/web-toolchain.cmake).
#
# With the window (the `web` preset): build/web/dustline.html, the page, with dustline.js,
# dustline.wasm and dustline.data (the assets and the fonts), and beside them the page's web
# app manifest, service worker and icons. The page runs `dustline play` in a canvas.
#
# Without the window (the `web-node` preset): build/web-node/dustline.js and .wasm, the
# headless program under node (`node --no-experimental-fetch dustline.js sim ...`), reading
# and writing the host's files directly.
set(dustline_web_link -sALLOW_MEMORY_GROWTH=1 -sTOTAL_STACK=5MB)
# EM_ASM's JavaScript names its arguments $0, $1...; the coroutines of LLVM 14's library are
# still std::experimental's.
target_compile_options(dustline_warnings INTERFACE -Wno-dollar-in-identifier-extension -Wno-deprecated-experimental-coroutine)
if(DUSTLINE_SDL_FOUND)
  set(fonts /usr/share/fonts/truetype/dejavu)
  set(page ${CMAKE_SOURCE_DIR}/app/web)
  list(APPEND dustline_web_link
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
    # SDL's audio resumes the browser's audio context on the first touch, click or key
    # (from a file: the names begin with $, which no shell and no ninja leaves alone).
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/library-functions.json
    -sMINIFY_HTML=0
    -lidbfs.js
    "-sEXPORTED_FUNCTIONS=[_main,_dustline_page_state,_dustline_page_buttons,_dustline_page_press,_dustline_page_where,_dustline_page_tilt]"
    "-sEXPORTED_RUNTIME_METHODS=[ccall,FS,IDBFS,UTF8ToString]"
    # (SHELL: keeps CMake from taking the repeated option for a duplicate.)
    "SHELL:--shell-file ${page}/shell.html"
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/assets"
    "SHELL:--preload-file ${fonts}/DejaVuSans.ttf@${fonts}/DejaVuSans.ttf"
    "SHELL:--preload-file ${fonts}/DejaVuSans-Bold.ttf@${fonts}/DejaVuSans-Bold.ttf"
    "SHELL:--preload-file ${fonts}/DejaVuSansMono.ttf@${fonts}/DejaVuSansMono.ttf")
  file(WRITE ${CMAKE_BINARY_DIR}/library-functions.json "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
  set_target_properties(dustline PROPERTIES SUFFIX ".html")
  # The page relinks when its shell or the assets change.
  file(GLOB_RECURSE dustline_web_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/* ${page}/shell.html)
  set_property(TARGET dustline APPEND PROPERTY LINK_DEPENDS ${dustline_web_inputs})
  # What sits beside the page: the manifest, the service worker and the icons.
  foreach(f index.html manifest.webmanifest sw.js icon-192.png icon-512.png)
    configure_file(${page}/${f} ${CMAKE_BINARY_DIR}/${f} COPYONLY)
  endforeach()
else()
  list(APPEND dustline_web_link -sNODERAWFS=1 -sEXIT_RUNTIME=1)
  set_target_properties(dustline PROPERTIES SUFFIX ".js")
endif()
target_link_options(dustline PRIVATE ${dustline_web_link})
