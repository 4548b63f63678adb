#include "update/LineDialogue.h"

#include "comm/SerialClient.h"
#include "platform/Clock.h"

namespace {

// How long each turn of WaitSeconds gives the processor away.
constexpr uint32_t kSecondWaitSliceMs = 10;

}  // namespace

int WaitFor(SerialClient& client, const char* text, long timeoutMs, int budget) {
    int c = client.ReadChar(timeoutMs);
    const char* p = text;
    // Any negative result (a time-out, or the line failing) ends the wait.
    while (c >= 0 && budget > 0 && *p != '\0') {
        if (c == static_cast<unsigned char>(*p)) {
            ++p;
        } else {
            p = text;
        }
        if (*p != '\0') c = client.ReadChar(timeoutMs);
        --budget;
    }
    return c >= 0 && budget > 0 ? 1 : 0;
}

void WaitSeconds(int seconds) {
    int64_t end = platform::WallTime() + seconds;
    while (platform::WallTime() < end) platform::Pause(kSecondWaitSliceMs);
}
