# WebAssembly for the browser with the distribution's emscripten; tests run under node.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# The picture decoders and zlib come built for it in a folder of their own
# (scripts/decoders.sh web), given as TANGRAM_DECODERS.
list(APPEND CMAKE_FIND_ROOT_PATH ${TANGRAM_DECODERS})
# Node's built-in fetch breaks the loader's file reading; the real file system lets
# the tests write their files where they run.
set(CMAKE_CROSSCOMPILING_EMULATOR node;--no-experimental-fetch)
# Exceptions caught as on the desktop: a picture too large for memory is refused, not fatal.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")
