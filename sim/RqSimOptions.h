// Everything that can be chosen about a simulated RQ telephone system: its
// model and software, the state it starts in, and the faults it shows, one
// for every path the update utility must handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/RqModel.h"

// Where the system stands when it is switched on or RESET is pressed.
enum class RqStartState {
    LoadMode,    // RUN/LOAD switch at LOAD: the start-up code echoes every byte at 9600 baud
    Running,     // its software runs and answers on the command prompt at promptBaud
    BootLoader,  // waiting in its boot loader (an RQ2600 after RESET): prompt at promptBaud,
                 // banner after "baud 3"
};

struct RqSimOptions {
    RqModel model = RqModel::Rq1600;
    // Software version of the running system, as the identity reply gives it
    // (at most 18 characters; the utility shows 9 of them cleanly).
    std::string version = "V01.03.00";
    // RQ2600 only: the character at offset 64 of the identity reply; '4'
    // marks software that the utility cannot update.
    char generation = '3';
    // Model text of the identity reply when it must differ from the model
    // (an unknown model); empty: the model's own name.
    std::string identityModel;
    RqStartState startState = RqStartState::Running;
    // The rate of the command prompt: 38400, 19200, 9600, 4800, 2400 or 1200.
    int promptBaud = 9600;
    // The system answers nothing at all (cable pulled, power off).
    bool silent = false;
    // Load mode: the byte with this index (from 0, counted since power-on or
    // RESET) comes back changed; -1: every echo is right.
    int echoFailAt = -1;
    // Loader memory in thousands of bytes, reported as four digits; 0: the
    // model's default.
    uint32_t memoryKb = 0;
    // Text after "load " instead of the loader's own verdict (which checks
    // the received file): "ok", "ERR 7", "" (nothing after "load ").
    std::optional<std::string> verdict;
    // The loader sends no "load " and no verdict at all.
    bool noVerdict = false;
    // The loader program starts but never greets.
    bool loaderSilent = false;
    // The loader greets and moves to 115200 but never sends start characters.
    bool loaderNoStart = false;
    // Chance, in parts per million, that a byte on the line is damaged, in
    // either direction; 0: a clean line.
    uint32_t noisePpm = 0;
    uint32_t noiseSeed = 1;
    // How long the loader takes to check and program a received file.
    uint32_t programMs = 1500;

    // memoryKb, or the model's default when it is 0.
    uint32_t MemoryKb() const { return memoryKb != 0 ? memoryKb : DefaultMemoryKb(model); }
};

// The start state a command line names: "running", "load" or "bootloader".
std::optional<RqStartState> ParseStartState(const std::string& name);

// The prompt rates the utility searches, in its order.
constexpr int kPromptBauds[] = {38400, 19200, 9600, 4800, 2400, 1200};

// An empty text when `options` describe a system that can exist, else what is
// wrong with them (a prompt rate outside kPromptBauds, a version too long, a
// memory size of more than four digits).
std::string CheckOptions(const RqSimOptions& options);
