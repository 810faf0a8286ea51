#pragma once

// Fills the shared GL entry-point table through the current WebGL2 context. WebGL2 is OpenGL
// ES 3.0, which has every call the core makes, some in another form; the desktop's version
// check does not apply.
void loadWebGlEntryPoints();
