/*
 * Builds the built-in Hayes dialect once and hands out a reference to that one record.
 * MakeHayesCompatible fills each fixed-width text field through Put and points the table entries
 * at string literals, which last for the whole program.
 */
#include "comm/ModemProfile.h"

#include <cstring>
#include <iterator>

namespace {

// Copies `text` into a fixed-width field, cut so that the NUL fits.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    // strncpy leaves the field unterminated when the text has N - 1 characters or more, so the
    // last byte is set to NUL every time; a longer text is cut to N - 1 characters.
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

ModemProfile MakeHayesCompatible() {
    ModemProfile profile;
    Put(profile.name, "Hayes compatible");
    Put(profile.commandPrefix, "AT");
    Put(profile.commandSuffix, "\r");
    Put(profile.initString, "X1 V1 S0=0");
    Put(profile.toneDialPrefix, "DT");
    Put(profile.pulseDialPrefix, "DP");
    Put(profile.hangUp, "~~~+++~~~ATH0");
    Put(profile.reset, "Z");
    Put(profile.setRegister, "S%d=%d");
    Put(profile.queryRegister, "S%d?");
    Put(profile.autoAnswerOn, "S0=1");
    Put(profile.autoAnswerOff, "S0=0");
    Put(profile.answer, "A");
    Put(profile.echoOn, "E1");
    Put(profile.echoOff, "E0");
    Put(profile.goOnline, "O");
    Put(profile.onHook, "H0");
    Put(profile.offHook, "H1");
    Put(profile.numericReplies, "V0");
    Put(profile.verboseReplies, "V1");
    // The tables hold five speaker and ten result-code entries, so the entries after M2 and after
    // X7 stay null.
    static const char* const kSpeaker[] = {"M0", "M1", "M2"};
    for (size_t i = 0; i < std::size(kSpeaker); ++i) {
        profile.speaker[i] = kSpeaker[i];
    }
    static const char* const kResultCodes[] = {"X0", "X1", "X2", "X3", "X4", "X5", "X6", "X7"};
    for (size_t i = 0; i < std::size(kResultCodes); ++i) {
        profile.resultCodes[i] = kResultCodes[i];
    }
    return profile;
}

}  // namespace

const ModemProfile& HayesCompatibleProfile() {
    // The record is built on the first call only, and every call returns that same object.
    static const ModemProfile profile = MakeHayesCompatible();
    return profile;
}
