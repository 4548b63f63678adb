// What the benchmarks that time whole programs share: starting a program in
// its own process group, waiting for it with its processor time, a file's
// content, random test data and the median of a series.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Starts `argv` in `directory` with standard input and output on `line`
// (none: /dev/null) and standard error appended to `log`.
pid_t Start(const std::vector<std::string>& argv, const std::string& directory, const std::string& line,
            const std::string& log);

// Waits up to `limit` for `pid`; fills the processor time it used (user +
// system seconds). False (and the process group killed) when it did not end
// in time or did not exit with 0.
bool Finish(pid_t pid, std::chrono::seconds limit, double* cpu = nullptr);

// The whole content of `path` ("" when it cannot be read).
std::string Content(const std::filesystem::path& path);

// `size` bytes of a fixed pseudo-random pattern.
std::string RandomBytes(size_t size);

// A fresh directory under /tmp named after `stem`; empty when none could be
// made.
std::filesystem::path MakeTempDirectory(const std::string& stem);

double Median(std::vector<double> values);

}  // namespace bench
