#pragma once

// The browser platform layer: Kaleidor built to WebAssembly, drawn with WebGL2 on the page in
// web/. It provides what the desktop gets from SFML, and nothing more:
//   - the context: a WebGL2 context on the page's canvas, antialiased, without alpha, and the
//     GL entry points resolved through it (webContext.h, webGlEntryPoints.h);
//   - the pictures: PNG decoding with stb_image (stbImage/stbTextureLoading.cpp);
//   - the clock and the music: the page plays the soundtrack through Web Audio and its clock is
//     the demo's clock (pageBridge.h);
//   - the frame loop: requestAnimationFrame, through emscripten_set_main_loop (webDemo.h).
// The scene data, the timeline, the renderer set-up, the passes and the shader program are the
// desktop's own files, unchanged.
