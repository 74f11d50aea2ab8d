# What the MinGW-w64 toolchain files share: Debian's cross compilers named by
# MINGW_TRIPLET, with the posix thread model that std::mutex in the tests
# needs, and the target's own headers and libraries.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A package named by CMAKE_PREFIX_PATH or <Package>_DIR is found where it
# lies, as well as under the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
