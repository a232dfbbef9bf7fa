# GDI layer on Cairo image surfaces with fontconfig/FreeType fonts.
pkg_check_modules(VELLORA_CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft fontconfig freetype2 libpng)

add_library(vellora_gdi STATIC gdi.cpp gdi_font.cpp gdi_output.cpp)
target_include_directories(vellora_gdi PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vellora_gdi PRIVATE PkgConfig::VELLORA_CAIRO)
