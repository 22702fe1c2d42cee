# Intake throughput over TCP and WebSocket, 1 and 50 connections, next to the open-append-close
# floor. Included by bench/CMakeLists.txt.
# WebSocket frames are written by the tests' client helpers.
add_executable(intake_bench ${CMAKE_CURRENT_LIST_DIR}/intake_bench.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/ws_client.cpp)
target_link_libraries(intake_bench PRIVATE nh3_app)
target_link_libraries(intake_bench PRIVATE nh3_warnings)
target_include_directories(intake_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests)
