// Qt 6.4's QPdfView hands its viewport to a QScroller that is never freed,
// and its page renderer never frees its thread object.
// fontconfig 2.14 loses a few hundred bytes while it parses its XML
// configuration on first use (FcInitLoadConfigAndFonts); nothing of ours
// holds them. LeakSanitizer reads this hook at exit in sanitizer builds and
// ignores it otherwise.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:QScroller::grabGesture\nleak:libQt6Pdf.so\n";
}
