// The two waits the update utility's dialogue with the telephone system is
// built from.
#pragma once

#include <cstdint>

class SerialClient;

// Reads characters (each within `timeoutMs`) until `text` has been seen.
// A character that breaks a partial match is not tried again as the start of
// a new one. Returns 1 when the text was completed within the first
// `budget` - 1 characters examined, 0 after a silence longer than
// `timeoutMs`, a read error, or once `budget` characters were examined.
// Characters after the match stay unread.
int WaitFor(SerialClient& client, const char* text, long timeoutMs, int budget);

// Waits until the wall clock in whole seconds reaches its value at the call
// plus `seconds`: between `seconds` - 1 and `seconds` seconds. Keeps giving
// the processor away meanwhile.
void WaitSeconds(int seconds);
