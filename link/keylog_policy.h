#pragma once
// Keys typed to the target are logged in the clear only when "ZAVRION_DEBUG_KEYS" is "1".
// Read on every call, so the switch can be flipped while the program runs.
bool zvKeyLoggingEnabled();
