# The web build's toolchain: Debian's Emscripten, with the libraries scripts/web-deps builds
# for WebAssembly from Debian's sources. Only that prefix is searched for libraries and
# pkg-config files: the host's are never seen.
set(DUSTLINE_WEB_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/web-deps" CACHE PATH "The prefix scripts/web-deps builds")
get_filename_component(DUSTLINE_WEB_DEPS "${DUSTLINE_WEB_DEPS}" ABSOLUTE)
if(NOT EXISTS "${DUSTLINE_WEB_DEPS}/.key")
  message(FATAL_ERROR "No WebAssembly libraries in ${DUSTLINE_WEB_DEPS}: run scripts/web-deps first")
endif()

# The tools as the prefix wraps them (they find Debian's acorn for the JavaScript optimiser).
set(ENV{NODE_PATH} "/usr/share/nodejs")
set(CMAKE_C_COMPILER "${DUSTLINE_WEB_DEPS}/bin/emcc" CACHE FILEPATH "")
set(CMAKE_CXX_COMPILER "${DUSTLINE_WEB_DEPS}/bin/em++" CACHE FILEPATH "")
set(CMAKE_AR "${DUSTLINE_WEB_DEPS}/bin/emar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${DUSTLINE_WEB_DEPS}/bin/emranlib" CACHE FILEPATH "")
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

list(PREPEND CMAKE_FIND_ROOT_PATH "${DUSTLINE_WEB_DEPS}")
list(PREPEND CMAKE_PREFIX_PATH "${DUSTLINE_WEB_DEPS}")
set(ENV{PKG_CONFIG_LIBDIR} "${DUSTLINE_WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Under node, tests and helper programs run through node.
set(CMAKE_CROSSCOMPILING_EMULATOR "/usr/bin/node;--no-experimental-fetch" CACHE FILEPATH "")
