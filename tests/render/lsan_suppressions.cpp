// fontconfig 2.14 loses a few hundred bytes while it parses its XML
// configuration on first use (FcInitLoadConfigAndFonts); nothing of ours
// holds them. LeakSanitizer reads this hook at exit in sanitizer builds and
// ignores it otherwise.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
