# Processes (command lines, starting and waiting), facts about the system and
# the user, and message boxes: three small libraries.
add_library(vellora_system_info STATIC system_info.cpp user_account.cpp)
target_include_directories(vellora_system_info PUBLIC ${PROJECT_SOURCE_DIR})

add_library(vellora_process STATIC command_line.cpp process.cpp user_file.cpp)
target_include_directories(vellora_process PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vellora_process PUBLIC vellora_system_info)

add_library(vellora_message_box STATIC message_box.cpp)
target_include_directories(vellora_message_box PUBLIC ${PROJECT_SOURCE_DIR})
