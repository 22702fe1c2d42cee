# Cross-compiles the station for 64-bit Windows with Debian's mingw-w64 (POSIX thread model,
# for std::thread and std::mutex). Used by the "windows" configure preset.
#
# The only Linux headers the build may see are the header-only libraries: mingw-w64-include/
# holds nothing but links to Debian's Boost and RapidJSON headers, and is searched as a system
# folder, so no other header of /usr/include can slip into a Windows build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(NH3_MINGW_HEADER_LINKS ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-include)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost headers through the link folder only (FindBoost then makes Boost::headers point there).
set(Boost_NO_SYSTEM_PATHS ON)
set(Boost_INCLUDE_DIR ${NH3_MINGW_HEADER_LINKS} CACHE PATH "Boost headers for the Windows build")
set(RAPIDJSON_INCLUDE_DIR ${NH3_MINGW_HEADER_LINKS} CACHE PATH "RapidJSON headers for the Windows build")

# One self-contained .exe: no libstdc++, libgcc or winpthread DLL to ship next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
