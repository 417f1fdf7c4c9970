# The check of a signed 10,000-file, 200 MB application folder, with nothing changed and with every file
# changed, against b2sum of the same files.
add_executable(trust_bench ${CMAKE_CURRENT_LIST_DIR}/trust_bench.cpp)
target_link_libraries(trust_bench PRIVATE orvelan_trust Qt6::Core)
