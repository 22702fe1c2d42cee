# What the station needs from Windows itself: Windows 10 APIs, lean <windows.h>, Winsock
# (Boost.Asio), the system random source (Boost.Beast), the shell (opening the browser) and
# COM (which the shell may use).
target_compile_definitions(nh3_ground PUBLIC _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(nh3_ground PUBLIC ws2_32 mswsock bcrypt shell32 ole32)
