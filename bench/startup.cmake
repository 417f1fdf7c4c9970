# Start-up time and peak memory of the launcher (offline, an SSO catalogue of a chosen shape, 1,000 companies
# by default, complete settings) against a minimal Qt window program, both on the same X display. Run under
# Xvfb:
#   xvfb-run -a -s "-screen 0 1280x1024x24" <build>/bench/startup_bench [--companies N --groups G --apps A]
add_executable(startup_minimal ${CMAKE_CURRENT_LIST_DIR}/startup_minimal.cpp)
target_link_libraries(startup_minimal PRIVATE Qt6::Widgets)

if(TARGET orvelan)
    add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
    target_link_libraries(startup_bench PRIVATE orvelan_settings Qt6::Core xcb)
    target_compile_definitions(startup_bench PRIVATE ORVELAN_BIN="$<TARGET_FILE:orvelan>"
                                                     MINIMAL_BIN="$<TARGET_FILE:startup_minimal>")
    add_dependencies(startup_bench orvelan startup_minimal)
endif()
