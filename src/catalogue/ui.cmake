add_library(orvelan_catalogue_ui STATIC frmLogin.h frmLogin.cpp)
target_include_directories(orvelan_catalogue_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(orvelan_catalogue_ui PUBLIC orvelan_catalogue orvelan_widgets Qt6::Widgets)
