#include "web/pageBridge.h"

#include <emscripten/emscripten.h>

// Each call forwards to the kaleidorPage object that web/page.js sets up before the demo runs.
EM_JS(void, pageFail, (const char* message), { kaleidorPage.fail(UTF8ToString(message)); });
EM_JS(double, pageFrozenSeconds, (), { return kaleidorPage.frozenSeconds; });
EM_JS(double, pageFromSeconds, (), { return kaleidorPage.fromSeconds; });
EM_JS(void, pageReady, (), { kaleidorPage.ready(); });
EM_JS(double, pageClockSeconds, (), { return kaleidorPage.clockSeconds(); });
EM_JS(void, pageFrameDrawn, (double displayFrame), { kaleidorPage.frameDrawn(displayFrame); });
EM_JS(void, pageFieldsChecksum, (const char* checksum),
      { kaleidorPage.fieldsChecksum = UTF8ToString(checksum); });
