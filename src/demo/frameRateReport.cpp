#include "demo/frameRateReport.h"

void reportFrameRate(int& frameCount, int& lastReportMs, int nowMs, std::ostream& out)
{
    ++frameCount;
    const int fpsElapsedMs = nowMs - lastReportMs;
    if (fpsElapsedMs > 999) {
        // A bare line feed, no flush: the line costs nothing when the output is a pipe.
        out << "FPS: " << frameCount << "\n";
        lastReportMs = nowMs;
        frameCount = 0;
    }
}
