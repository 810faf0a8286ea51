// Kaleidor in a browser: the page (web/index.html) loads this module, which starts the demo on
// its canvas and hands the frame loop to the browser.
#include "web/webDemo.h"

int main()
{
    if (startWebDemo())
        runWebDemo();
    // The runtime stays alive after main returns: the frame loop and the page go on calling in.
    return 0;
}
