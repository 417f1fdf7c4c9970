# Reading catalogues of 100 to 100,000 companies against a bare pugixml parse of the same bytes, and the
# administrators' tool on them.
add_executable(catalogue_bench ${CMAKE_CURRENT_LIST_DIR}/catalogue_bench.cpp)
target_link_libraries(catalogue_bench PRIVATE orvelan_catalogue orvelan_settings pugixml::static Qt6::Core)
target_compile_definitions(catalogue_bench PRIVATE ORVELANCTL_PATH="$<TARGET_FILE:orvelanctl>")
add_dependencies(catalogue_bench orvelanctl)
