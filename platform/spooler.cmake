# The spooler: client functions over the registry store and job files, and
# the host's side of the port-monitor interface (loading monitor libraries).
add_library(vellora_spooler STATIC
  ${CMAKE_CURRENT_LIST_DIR}/spooler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spooler_monitor.cpp)
target_include_directories(vellora_spooler PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vellora_spooler PUBLIC vellora_registry vellora_system_info ${CMAKE_DL_LIBS})
