add_library(orvelan_sync_ui STATIC frmConsole.h frmConsole.cpp)
target_include_directories(orvelan_sync_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(orvelan_sync_ui PUBLIC orvelan_sync orvelan_widgets Qt6::Widgets)
