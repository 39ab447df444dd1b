// fontconfig keeps a cache for the life of the process once the toolkit has drawn text; it is
// not ours to free, so the leak check leaves it out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
