# Dashboard benchmark (bench/CMakeLists.txt includes this file; tools/run-bench.sh lists
# dashboard_bench): the server time of one tick of one page and the throughput of the
# reaction endpoint with 50 concurrent loopback clients, over 4 journals of 200,000 rows.
#   cmake --preset bench && cmake --build --preset bench --target dashboard_bench
#   ./build-bench/bench/dashboard_bench
add_executable(dashboard_bench ${CMAKE_CURRENT_LIST_DIR}/dashboard_bench.cpp)
target_link_libraries(dashboard_bench PRIVATE nh3_app nh3_warnings)
target_include_directories(dashboard_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
