#pragma once
// The touch controls of a browser page on a touch screen press player 1's keyboard keys: a touch
// held on a control is that player's key held (the keys the settings give player 1), so every
// rule the scenes have for pressed and held keys applies to them unchanged.

// Marks the keys of the touch controls held in this pass as down in `keyState` (256 entries, as
// GetHitKeyStateAll fills them), and tells the platform whether a touch gives a vibration.
void addTouchKeys(char keyState[256]);
