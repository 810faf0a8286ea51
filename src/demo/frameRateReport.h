#pragma once

#include <ostream>

// Counts one finished frame. Once more than 999 whole milliseconds have passed since the last
// line (nowMs and lastReportMs are read off the same clock), writes "FPS: " and the count,
// this frame included, and starts the next measurement from nowMs.
void reportFrameRate(int& frameCount, int& lastReportMs, int nowMs, std::ostream& out);
