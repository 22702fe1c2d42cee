# nh3-boards throughput into a loopback sink; included by bench/CMakeLists.txt.
add_executable(boards_bench ${CMAKE_CURRENT_LIST_DIR}/boards_bench.cpp)
target_link_libraries(boards_bench PRIVATE nh3_boards)
target_link_libraries(boards_bench PRIVATE nh3_warnings)
