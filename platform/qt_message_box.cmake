# The Qt face of message boxes: the one piece of platform/ that uses Qt,
# linked only by the GUI libraries (options sheet, installer dialogs).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(vellora_qt_message_box STATIC qt_message_box.cpp)
target_include_directories(vellora_qt_message_box PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vellora_qt_message_box PUBLIC vellora_message_box Qt6::Widgets)
