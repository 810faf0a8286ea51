// Preloaded into the sanitized test runs: dlclose does nothing, so every library stays mapped
// until the process ends. LeakSanitizer looks for leaks only after the window library has closed
// its display, which unloads the GL driver; the blocks the driver's own globals still pointed at
// then look leaked, and their allocation sites, in a library no longer mapped, cannot be named,
// so no suppression could single them out.
extern "C" int dlclose(void*)
{
    return 0;
}
