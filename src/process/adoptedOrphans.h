#pragma once

// A child killed early leaves its own children orphaned: the kernel ends them (each child is
// tied to its parent), but they go to init, which reaps them when it gets to it. A process that
// adopts its orphaned descendants gets them instead, so it can reap them before it goes on, and
// nothing it started is left in the process table, not even a zombie.

// Makes this process the parent of its descendants orphaned from now on (a child subreaper).
void adoptOrphanedDescendants();

// Kills and reaps every child this process has. Call it once each child it started itself is
// reaped: the ones left are adopted orphans, still running or already zombies.
void endAdoptedOrphans();
