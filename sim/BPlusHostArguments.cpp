/*
 * Adds the simulated B+ host's options to a CLI11 app, and each option writes into the caller's
 * BPlusHostArguments as soon as it is parsed, so `arguments` must outlive the parse. --bplus-host
 * sets the folder and marks the host as wanted. Repeated --bplus-download and --bplus-upload
 * options add to one shared request list. --bplus-window is bound straight to the option field,
 * and nothing here checks its range.
 */
#include "sim/BPlusHostArguments.h"

#include <CLI/CLI.hpp>

std::vector<CLI::Option*> AddBPlusHostOptions(CLI::App& app, BPlusHostArguments& arguments,
                                              const std::string& group) {
    app.add_option_function<std::string>(
           "--bplus-host",
           [&arguments](const std::string& folder) {
               arguments.options.folder = folder;
               arguments.wanted = true;
           },
           "serve the simulated B+ host instead of a telephone\n"
           "system: uploads land in DIR, downloads come from it;\n"
           "its prompt takes DIR, DOWNLOAD name, UPLOAD name, HELP")
        ->type_name("DIR")
        ->group(group);
    // `direction` is captured by value because the callback runs at parse time, after this helper
    // has returned.
    auto request = [&](const char* name, BPlusHost::Direction direction, const char* help) {
        // Taken as they are parsed, so that downloads and uploads keep the
        // order of the command line.
        return app
            .add_option_function<std::string>(
                name, [&arguments, direction](const std::string& file) { arguments.requests.emplace_back(direction, file); },
                help)
            ->type_name("NAME")
            ->trigger_on_parse()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->group(group);
    };
    return {
        request("--bplus-download", BPlusHost::Direction::kDownload,
                "the host starts sending file NAME of DIR, as if\n"
                "DOWNLOAD NAME had been typed at its prompt (again\n"
                "for more files; each waits for the one before)"),
        request("--bplus-upload", BPlusHost::Direction::kUpload,
                "the host asks the terminal for file NAME, as if\n"
                "UPLOAD NAME had been typed at its prompt"),
        app.add_option("--bplus-window", arguments.options.window,
                       "data packets the host sends ahead of their\n"
                       "acknowledgements, 1 to 5 (default 2)")
            ->type_name("N")
            ->group(group),
    };
}
