// The command line of a benchmark: options that each take one value, a
// whole number (at least 1) or a text, and --help.
//
//   int rounds = 3;
//   std::string baseline;
//   if (int status = bench::ReadOptions(argc, argv, {{"--rounds", &rounds}}, {{"--baseline", &baseline}},
//                                       "usage: ...\n");
//       status >= 0) {
//       return status;
//   }
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace bench {

struct NumberOption {
    const char* name;
    int* value;
};

struct TextOption {
    const char* name;
    std::string* value;
};

// Reads the options from `argv`. Returns -1 when the benchmark goes on;
// otherwise the exit status, once `usage` is printed: 0 for --help or -h
// (on standard output), 2 for anything else (on standard error).
inline int ReadOptions(int argc, char** argv, std::initializer_list<NumberOption> numbers,
                       std::initializer_list<TextOption> texts, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto number = std::find_if(numbers.begin(), numbers.end(), [&](const NumberOption& o) { return arg == o.name; });
        const auto text = std::find_if(texts.begin(), texts.end(), [&](const TextOption& o) { return arg == o.name; });
        if (hasValue && number != numbers.end()) {
            *number->value = std::max(1, std::atoi(argv[++i]));
        } else if (hasValue && text != texts.end()) {
            *text->value = argv[++i];
        } else {
            const bool help = arg == "--help" || arg == "-h";
            std::fputs(usage, help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    return -1;
}

}  // namespace bench
