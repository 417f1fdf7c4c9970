# Synchronisation benchmarks; each prints its ratio against a baseline measured in the same run.
if(NOT TARGET orvelan_rsync_daemon)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/rsync ${CMAKE_CURRENT_BINARY_DIR}/rsync_daemon)
endif()

add_executable(sync_lines_bench sync_lines.cpp sync_bench_support.h)
target_link_libraries(sync_lines_bench PRIVATE orvelan_sync orvelan_rsync_daemon benchmark::benchmark)

add_executable(sync_flood_child ${PROJECT_SOURCE_DIR}/tests/sync/scripted_child.cpp)
add_executable(sync_ui_latency_bench sync_ui_latency.cpp)
target_link_libraries(sync_ui_latency_bench PRIVATE orvelan_sync_ui)
target_compile_definitions(sync_ui_latency_bench PRIVATE FLOOD_CHILD="$<TARGET_FILE:sync_flood_child>")
add_dependencies(sync_ui_latency_bench sync_flood_child)

# The floor of orvelanctl's sync overhead: a program that links Qt Core, starts rsync and waits.
add_executable(sync_floor sync_floor.cpp)
target_link_libraries(sync_floor PRIVATE Qt6::Core)

if(TARGET orvelanctl)
    add_executable(sync_orvelanctl_bench sync_orvelanctl.cpp)
    target_link_libraries(sync_orvelanctl_bench PRIVATE orvelan_rsync_daemon)
    target_compile_definitions(sync_orvelanctl_bench PRIVATE ORVELANCTL="$<TARGET_FILE:orvelanctl>"
                                                             SYNC_FLOOR="$<TARGET_FILE:sync_floor>")
    add_dependencies(sync_orvelanctl_bench orvelanctl sync_floor)
endif()

if(TARGET orvelanctl)
    add_executable(sync_rush_bench sync_rush.cpp)
    target_link_libraries(sync_rush_bench PRIVATE orvelan_rsync_daemon)
    target_compile_definitions(sync_rush_bench PRIVATE ORVELANCTL="$<TARGET_FILE:orvelanctl>")
    add_dependencies(sync_rush_bench orvelanctl)
endif()

if(TARGET orvelanctl)
    add_executable(sync_memory_bench sync_memory.cpp)
    target_link_libraries(sync_memory_bench PRIVATE Qt6::Core)
    target_compile_definitions(sync_memory_bench PRIVATE ORVELANCTL="$<TARGET_FILE:orvelanctl>"
        FLOOD_CHILD="$<TARGET_FILE:sync_flood_child>")
    add_dependencies(sync_memory_bench orvelanctl sync_flood_child)
endif()

add_executable(sync_report_bench sync_report_latency.cpp)
target_link_libraries(sync_report_bench PRIVATE orvelan_sync_ui)
target_compile_definitions(sync_report_bench PRIVATE FLOOD_CHILD="$<TARGET_FILE:sync_flood_child>")
add_dependencies(sync_report_bench sync_flood_child)
