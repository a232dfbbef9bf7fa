# Named automatic-reset events (UNIX domain sockets in a runtime folder).
add_library(vellora_events STATIC named_event.cpp)
target_include_directories(vellora_events PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vellora_events PUBLIC vellora_registry)
