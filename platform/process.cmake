# Processes (command lines, starting and waiting), facts about the system and
# the user, message boxes and string tables: small libraries.
add_library(vellora_system_info STATIC system_info.cpp user_account.cpp)
target_include_directories(vellora_system_info PUBLIC ${PROJECT_SOURCE_DIR})

add_library(vellora_process STATIC command_line.cpp process.cpp user_file.cpp)
target_include_directories(vellora_process PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vellora_process PUBLIC vellora_system_info)

add_library(vellora_message_box STATIC message_box.cpp)
target_include_directories(vellora_message_box PUBLIC ${PROJECT_SOURCE_DIR})

# String tables by id in the user's language (LoadString).
add_library(vellora_string_table STATIC string_table.cpp)
target_include_directories(vellora_string_table PUBLIC ${PROJECT_SOURCE_DIR})
