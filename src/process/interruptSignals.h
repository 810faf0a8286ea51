#pragma once

// For a capture: SIGPIPE is ignored, so an encoder that died shows up as a failed write (EPIPE)
// instead of killing the process; SIGINT and SIGTERM only record that they came, so the capture
// loop can stop at the end of a frame, end the encoder and remove its half-written file.
// The handlers use SA_RESTART: blocking calls elsewhere (audio, window library) carry on
// unaware, so the loop has to ask pendingInterrupt() once per frame. Call from the main thread
// before starting any child or thread.
void installCaptureSignalHandling();

// The first of SIGINT or SIGTERM that came since installCaptureSignalHandling(), or 0.
int pendingInterrupt();

// Becomes readable once SIGINT or SIGTERM has come, for a loop that waits in poll(); -1 before
// installCaptureSignalHandling().
int interruptWakeFd();
