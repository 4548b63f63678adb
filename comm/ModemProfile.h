// The command texts of one modem dialect. HayesModem takes every text it
// sends from a profile, so another dialect is another record; the built-in
// one is "Hayes compatible".
//
// The text fields have fixed widths and hold NUL-terminated texts within
// them; the speaker and result-code commands are tables of texts in which an
// entry may be absent (null).
#pragma once

#include <cstddef>

struct ModemProfile {
    static constexpr size_t kSpeakerCommands = 5;
    static constexpr size_t kResultCodeCommands = 10;

    char name[40] = {};
    char commandPrefix[4] = {};
    char commandSuffix[4] = {};
    char initString[250] = {};
    char toneDialPrefix[20] = {};
    char pulseDialPrefix[20] = {};
    // Sent without the command prefix; may hold pause characters.
    char hangUp[20] = {};
    char reset[20] = {};
    // printf formats taking the register number (and the value).
    char setRegister[20] = {};
    char queryRegister[20] = {};
    char autoAnswerOn[20] = {};
    char autoAnswerOff[20] = {};
    char answer[5] = {};
    char echoOn[5] = {};
    char echoOff[5] = {};
    char goOnline[5] = {};
    char onHook[5] = {};
    char offHook[5] = {};
    char numericReplies[5] = {};
    char verboseReplies[5] = {};
    const char* speaker[kSpeakerCommands] = {};
    const char* resultCodes[kResultCodeCommands] = {};
};

// The built-in profile, "Hayes compatible": prefix "AT", suffix carriage
// return, initialisation "X1 V1 S0=0", hang-up "~~~+++~~~ATH0" (with the
// default pause character, 1.5 s of silence on each side of the escape),
// speaker commands M0 to M2 and result-code sets X0 to X7.
const ModemProfile& HayesCompatibleProfile();
