#pragma once

// The demo on the page: the desktop's start-up on the canvas, then one frame per animation
// frame of the browser, following the page's music clock in the steps of a 60 Hz display.

// Opens the context and builds everything the picture needs, then draws the first frame: the
// frozen one of ?t, else the start of the run behind the start screen. False, after the page
// has been told why, when the demo cannot run.
bool startWebDemo();

// Hands the frame loop to the browser's requestAnimationFrame; returns at once.
void runWebDemo();

// Called by the page when "play again" is clicked: the timeline starts over from its beginning.
extern "C" void kaleidorReplay();

// Called by the page's keys: the timeline lands on the state a 60 Hz display has at `seconds`, as
// a start there finds it, and that first frame is drawn. Returns its display frame.
extern "C" double kaleidorSeek(double seconds);
