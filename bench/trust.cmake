# Checks of signed files against b2sum of the same bytes: a 10,000-file, 200 MB application folder, with
# nothing changed and with every file changed; a catalogue of 1,000 and of 10,000 companies, unchanged since
# its last check against its first check.
add_executable(trust_bench ${CMAKE_CURRENT_LIST_DIR}/trust_bench.cpp)
target_link_libraries(trust_bench PRIVATE orvelan_trust Qt6::Core)
