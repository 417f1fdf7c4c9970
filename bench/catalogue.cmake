# Reading catalogues of 100, 1,000 and 10,000 companies against a bare pugixml parse of the same bytes.
add_executable(catalogue_bench ${CMAKE_CURRENT_LIST_DIR}/catalogue_bench.cpp)
target_link_libraries(catalogue_bench PRIVATE orvelan_catalogue orvelan_settings pugixml::static Qt6::Core)
