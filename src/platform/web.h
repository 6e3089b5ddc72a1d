#pragma once
// The browser build's own platform operations (web.cpp). Not for game code.

// Shows the back buffer on the page's canvas, and gives the browser its turn when the game has
// not waited for a while.
void webPresent();
// Waits `ms` milliseconds (0: just long enough for the browser to run its events), returning
// to the browser meanwhile.
void webWait(int ms);
