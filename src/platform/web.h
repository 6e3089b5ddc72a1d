#pragma once
// The browser build's own platform operations (web.cpp). Not for game code.

// Shows the back buffer on the page's canvas; gives the browser its turn when the game has not
// waited for long (a machine that cannot keep up).
void webPresent();
// Tells the page that the run has ended (the program returns from main right after).
void webEnded();
// Gives the browser its turn when the game has not waited for a while (the virtual clock's
// waits take no time); a page that keeps a player's pace waits the `ms` the game waits.
void webTurn(int ms);
// Waits `ms` milliseconds (0: just long enough for the browser to run its events), returning
// to the browser meanwhile.
void webWait(int ms);
