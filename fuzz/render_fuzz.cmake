# The content-interpreter fuzz target, included by fuzz/CMakeLists.txt after
# it has defined VELLORA_ROOT_DIR, VELLORA_FUZZ_FLAGS and
# vellora_engine_fuzzing. The renderer and the GDI layer are compiled again
# with the fuzzing flags; Cairo, fontconfig and FreeType come as they are.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELLORA_FUZZ_CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft fontconfig freetype2 libpng)
file(GLOB VELLORA_FUZZ_RENDER_SOURCES ${VELLORA_ROOT_DIR}/render/*.cpp ${VELLORA_ROOT_DIR}/platform/gdi*.cpp)
add_library(vellora_render_fuzzing STATIC ${VELLORA_FUZZ_RENDER_SOURCES})
target_include_directories(vellora_render_fuzzing PUBLIC ${VELLORA_ROOT_DIR})
target_compile_options(vellora_render_fuzzing PUBLIC ${VELLORA_FUZZ_FLAGS} -fsanitize=fuzzer-no-link)
target_link_libraries(vellora_render_fuzzing PUBLIC vellora_engine_fuzzing PkgConfig::VELLORA_FUZZ_CAIRO)

add_executable(render_content_fuzzer render_content_fuzzer.cpp ${VELLORA_ROOT_DIR}/tests/render/lsan_suppressions.cpp)
target_link_libraries(render_content_fuzzer PRIVATE vellora_render_fuzzing)
target_link_options(render_content_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
