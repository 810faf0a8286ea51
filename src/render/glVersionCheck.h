#pragma once

// Whether the context a platform has made can run the demo: OpenGL 3.3 or later, with every
// function the demo calls. A party's old driver or a virtual machine's basic adapter gives less,
// and the run must end with one line before anything is drawn or played, never call through a
// function that was not found.
#include <string>

// For a context whose GL_VERSION is `text` (null when it gives none): empty when that version
// is 3.3 or later, else the reason as a clause: "the GL driver gives OpenGL 2.1 Mesa 22.3.6, but
// Kaleidor needs OpenGL 3.3 or later"; a text that starts with no version is quoted.
std::string glVersionShortfall(const char* text);

// The same for the context current on this thread, once its entry points are loaded (the only
// GL call is glGetString, which every version has: GL_MAJOR_VERSION came with 3.0); a context
// new enough that still lacks one of the functions gets a clause naming it. Each platform asks
// this right after loading, before any other GL call.
std::string glContextShortfall();
