# Dynamic libraries by Windows name (LoadLibrary / GetProcAddress).
add_library(vellora_dynlib STATIC dynamic_library.cpp)
target_include_directories(vellora_dynlib PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vellora_dynlib PUBLIC vellora_process vellora_registry ${CMAKE_DL_LIBS})
