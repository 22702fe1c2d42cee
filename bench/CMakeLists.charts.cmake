# Overview and device charts benchmark (bench/CMakeLists.txt includes this file;
# tools/run-bench.sh lists charts_bench): render_tab's server time and the bytes of a device-tab
# answer, first and unchanged, over 4 journals of 200,000 rows.
#   cmake --preset bench && cmake --build --preset bench --target charts_bench
#   ./build-bench/bench/charts_bench
add_executable(charts_bench ${CMAKE_CURRENT_LIST_DIR}/charts_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/journal_fixture.cpp)
target_link_libraries(charts_bench PRIVATE nh3_app nh3_warnings)
target_include_directories(charts_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
