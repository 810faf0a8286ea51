#pragma once

// What the demo asks of the page (web/page.js), which owns everything the browser does
// around the canvas: the start screen, the music, the query and the error box.
extern "C" {

// Shows the error on the page instead of the demo, and stops the music.
void pageFail(const char* message);

// The moment of ?t=SECONDS, or a negative value when the page shows no frozen frame.
double pageFrozenSeconds();

// The moment of ?from=SECONDS, 0 without it.
double pageFromSeconds();

// The demo is built and its first frame drawn: the page may show its start screen.
void pageReady();

// The demo clock, read off the music: seconds into the demo while it plays, negative while the
// start screen or the end screen shows.
double pageClockSeconds();

// A frame has been drawn: the display frame it shows.
void pageFrameDrawn(double displayFrame);

// The checksum of the fields the page draws, for kaleidorPage.fieldsChecksum.
void pageFieldsChecksum(const char* checksum);
}
