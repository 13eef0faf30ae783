/* Linked into every program of a ThreadSanitizer build with clang's shared runtime. That runtime
 * depends on libstdc++, so the loader would run libstdc++'s initialisers (which call interposed
 * functions such as __cxa_atexit) before the runtime has set itself up, and the program would
 * crash at start. An entry of the program's .preinit_array runs before any library initialiser. */
extern void __tsan_init(void);

__attribute__((section(".preinit_array"),
               used)) static void (*const cam_tsan_preinit)(void) = __tsan_init;
