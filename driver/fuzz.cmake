# The driver's fuzz target, included by fuzz/CMakeLists.txt: the in-process
# steps (fragment, libqpdf document, overlays, writer) compiled with the
# fuzzing flags; Ghostscript and the registry stay out.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELLORA_FUZZ_QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(VELLORA_FUZZ_CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(fuzz_driver ${VELLORA_ROOT_DIR}/fuzz/fuzz_driver.cpp ${VELLORA_ROOT_DIR}/driver/product_form.cpp
  ${VELLORA_ROOT_DIR}/driver/watermark.cpp ${VELLORA_ROOT_DIR}/tests/render/lsan_suppressions.cpp)
target_include_directories(fuzz_driver PRIVATE ${VELLORA_ROOT_DIR})
target_compile_definitions(fuzz_driver PRIVATE POINTERHOLDER_TRANSITION=4)
target_compile_options(fuzz_driver PRIVATE ${VELLORA_FUZZ_FLAGS} -fsanitize=fuzzer-no-link)
# libqpdf 11's JSON.hh does not compile as C++20 with clang 14 and
# libstdc++ 12 (a vector of a class not yet complete); the driver's code
# is also valid C++17.
set_property(TARGET fuzz_driver PROPERTY CXX_STANDARD 17)
target_link_libraries(fuzz_driver PRIVATE PkgConfig::VELLORA_FUZZ_QPDF PkgConfig::VELLORA_FUZZ_CAIRO)
target_link_options(fuzz_driver PRIVATE -fsanitize=fuzzer,address,undefined)
