# Cross-build for 64-bit Windows with Debian's MinGW-w64 (the -posix compilers: their
# thread model gives std::thread, std::mutex and std::condition_variable).
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Every executable is linked fully static: no libstdc++, libgcc or libwinpthread DLL
# has to travel with it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIRAL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MIRAL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIRAL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MIRAL_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_COMPILER ${MIRAL_MINGW_TRIPLE}-gcc-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${MIRAL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)  # libz.a rather than the import library of zlib1.dll
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")  # no symbol table in the shipped programs

# Test programs and generators run through Wine when CMake or CTest needs them.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
