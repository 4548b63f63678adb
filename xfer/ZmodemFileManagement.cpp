/*
 * Decides what a Zmodem receiver does with an offered file it already has part or all of. A local
 * file longer than the offer is handled first: resuming without an option replaces it, ZMPROT and
 * ZMAPND skip it, ZMNEWL and ZMNEW skip it unless the local copy is older, and other options
 * replace it. Otherwise an empty local file continues at 0, resuming continues at its length or
 * reports it whole, and the management option decides the rest.
 */
#include "xfer/ZmodemFileManagement.h"

#include "xfer/ZmodemFraming.h"

namespace zmodem {

namespace {

FileDecision Replace(const char* message = nullptr) { return {FileDecision::Action::kReplace, 0, message}; }
FileDecision Skip() { return {FileDecision::Action::kSkip, 0, nullptr}; }
FileDecision ContinueAt(uint32_t position, const char* message = nullptr) {
    return {FileDecision::Action::kContinue, position, message};
}

}  // namespace

FileDecision DecideExistingFile(const ExistingFile& file) {
    const uint32_t L = file.localLength;
    const uint32_t R = file.incomingSize;
    const int64_t T = file.incomingTime;
    const int64_t t = file.localTime;
    const int mgmt = file.management;
    // Either the receiver's setting or the sender's ZCRESUM makes the offer a resume.
    const bool resuming = file.resume || file.conversion == ZCRESUM;

    // ZMAPND and ZMDIFF enter only when resuming: L 500, R 300, resume, no option gives Replace.
    if (L > R && (resuming || (mgmt != 0 && mgmt != ZMAPND && mgmt != ZMDIFF))) {
        if (resuming && mgmt == 0) {
            return Replace();
        }
        switch (mgmt) {
            case ZMNEWL:
            case ZMNEW: return t < T ? Replace() : Skip();
            case ZMPROT: return Skip();
            // Continuing at 0 would write the offer over the start of the
            // longer file and leave its tail behind: a file that is neither.
            case ZMAPND: return Skip();
            default: return Replace();
        }
    }
    if (L == 0) {
        return ContinueAt(0);
    }
    if (resuming) {
        if (L == R) {
            return {FileDecision::Action::kComplete, L, nullptr};
        }
        return ContinueAt(L, "Resuming at offset %ld");
    }
    switch (mgmt) {
        case ZMAPND: return ContinueAt(L, "Appending at offset %ld");
        case ZMDIFF: return L == R && T == t ? Skip() : Replace("File Opened");
        // L 100, R 100, t equal to T: Skip; a larger R or a newer T replaces.
        case ZMNEWL: return t >= T && L >= R ? Skip() : Replace();
        case ZMNEW: return T > t ? Replace() : Skip();
        default: return ContinueAt(L);
    }
}

}  // namespace zmodem
