#pragma once

// The WebGL2 context on the page's canvas and the canvas's size.

// Creates the context on the canvas (antialiased, opaque, with depth and stencil), makes it
// current and resolves the GL entry points; false when the browser offers no WebGL2.
bool openWebGlContext();

// Sizes the canvas's pixels to its place on the page at the device's pixel ratio; when that
// changes (or always), fits the projection's aspect and the viewport to it. Returns whether it
// changed.
bool fitCanvasToPage(bool always);
