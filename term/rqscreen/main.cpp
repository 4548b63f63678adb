// rqscreen: feeds a byte stream (a file or standard input) to one of the
// terminal emulations on a screen in memory and prints the screen it leaves:
// one line per row, the cursor, and with --attributes every cell's colours
// (the form of term/ScreenDump.h). What the terminal would have sent back
// (identity and cursor reports) goes to standard error, escaped.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "cmdline/ProgramCommandLine.h"
#include "term/HeadlessTerminal.h"
#include "term/ScreenDump.h"

namespace {

constexpr int kExitFailed = 1;
// The largest number of rows or columns that ParseSize accepts.
constexpr int kLargestSide = 1000;

// The defaults match the "24x80" default text of --size.
struct Size {
    int rows = 24;
    int columns = 80;
};

// "ROWSxCOLUMNS", each 1 to kLargestSide; empty text when it is good.
std::string ParseSize(const std::string& text, Size& size) {
    int rows = 0;
    int columns = 0;
    char x = 0;
    char extra = 0;
    // sscanf must fill exactly three fields. A trailing character, as in "24x80z", fills a fourth
    // and is refused, and so does too little input. Example: "24x80" gives rows 24, separator 'x',
    // columns 80 and a count of 3.
    if (std::sscanf(text.c_str(), "%d%c%d%c", &rows, &x, &columns, &extra) != 3 || (x != 'x' && x != 'X')) {
        return "--size wants ROWSxCOLUMNS, such as 24x80";
    }
    if (rows < 1 || rows > kLargestSide || columns < 1 || columns > kLargestSide) {
        return "--size: rows and columns must lie between 1 and " + std::to_string(kLargestSide);
    }
    // The size is written only after both checks pass, so a refused text leaves the caller's
    // default in place.
    size = Size{rows, columns};
    return "";
}

int Run(Emulation emulation, const Size& size, bool attributes, const std::string& file) {
    std::ifstream opened;
    // An empty name or "-" keeps standard input.
    std::istream* input = &std::cin;
    if (!file.empty() && file != "-") {
        // Binary mode keeps every byte of the stream as it is, with no newline translation.
        opened.open(file, std::ios::binary);
        if (!opened) {
            std::fprintf(stderr, "rqscreen: cannot read %s\n", file.c_str());
            return kExitFailed;
        }
        input = &opened;
    }
    HeadlessTerminal terminal(emulation, size.rows, size.columns);
    if (terminal.Open() != SUCCESS) {
        std::fprintf(stderr, "rqscreen: the terminal's line did not open: %s\n", StatusName(terminal.Open()));
        return kExitFailed;
    }
    std::string sent;
    char buffer[65536];
    // Input is read in 64 KiB chunks. The last read may fill only part of the buffer and ends the
    // loop, so gcount gives the bytes actually read, and that partial chunk is still fed. Replies
    // are gathered after each chunk.
    while (*input) {
        input->read(buffer, sizeof buffer);
        terminal.Feed(std::string_view(buffer, static_cast<size_t>(input->gcount())));
        sent += terminal.TakeSent();
    }
    // bad() separates a read error from the ordinary end of input, which also stops the loop.
    if (input->bad()) {
        std::fprintf(stderr, "rqscreen: reading %s failed\n", file.empty() ? "standard input" : file.c_str());
        return kExitFailed;
    }
    std::fputs(DumpScreen(terminal.Screen(), attributes).c_str(), stdout);
    // The sent line appears only when the terminal produced any reply.
    if (!sent.empty()) {
        std::fprintf(stderr, "sent: %s\n", EscapeBytes(sent).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramCommandLine commandLine(
        "rqscreen",
        "Feeds a byte stream to a terminal emulation on a screen in memory and prints the\n"
        "screen it leaves: one line per row (trailing blanks cut), then \"cursor: ROW,COLUMN\"\n"
        "(\" hidden\" added while the cursor is hidden; then \"screen: inverted\" while the\n"
        "screen shows reverse video).\n"
        "With --attributes, a line \"attributes:\" follows, then one line per row with each\n"
        "cell's PC attribute as two hexadecimal digits, background then foreground\n"
        "(07 light grey on black, 1F white on blue, 70 reverse). What the terminal would\n"
        "send back (its identity, cursor reports) goes to standard error as \"sent: ...\".\n"
        "The VT100 works in 80 or 132 columns (its column mode); --size gives it its rows.\n"
        "Exit status: 0, 1 when the input cannot be read, 2 for a bad command line.");
    CLI::App& app = commandLine.App();
    std::string emulationName;
    std::string sizeText = "24x80";
    bool attributes = false;
    std::string file;
    app.add_option("--emulation", emulationName, "tty, ansi, vt52 or vt100")
        ->required()
        ->check(CLI::IsMember({"tty", "ansi", "vt52", "vt100"}));
    app.add_option("--size", sizeText, "the screen, ROWSxCOLUMNS (default 24x80)");
    app.add_flag("--attributes", attributes, "print each cell's colours too");
    app.add_option("FILE", file, "the byte stream (default, or -: standard input)");
    // Parse gives an exit status when the program must stop, for help, version or a bad command
    // line. An empty result means go on.
    if (const auto exitStatus = commandLine.Parse(argc, argv)) {
        return *exitStatus;
    }
    Size size;
    if (const std::string problem = ParseSize(sizeText, size); !problem.empty()) {
        // A bad size is reported in the same form and with the same status as a parse error.
        return commandLine.Refuse(problem);
    }
    Emulation emulation = Emulation::kVt100;
    // The result is not checked because the IsMember check on --emulation has already limited the
    // name to the four accepted ones.
    ParseEmulation(emulationName, emulation);
    return Run(emulation, size, attributes, file);
}
