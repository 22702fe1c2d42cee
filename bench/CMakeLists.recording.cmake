# Recording and download benchmark (bench/CMakeLists.txt includes this file; tools/run-bench.sh
# lists recording_bench): the server time of one recording tick over 4 journals of 200,000 rows,
# a download of a 240-minute view to the last byte over loopback HTTP, and the peak memory of a
# download of 4 x 200,000 rows, each next to its floor.
#   cmake --preset bench && cmake --build --preset bench --target recording_bench
#   ./build-bench/bench/recording_bench
add_executable(recording_bench ${CMAKE_CURRENT_LIST_DIR}/recording_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/journal_fixture.cpp)
target_link_libraries(recording_bench PRIVATE nh3_app nh3_warnings)
target_include_directories(recording_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
