// LeakSanitizer asks the program for its default suppressions: the import
// tests read models with assimp in their own process too.
extern "C" const char *__lsan_default_suppressions() { return "leak:libassimp.so\n"; }
