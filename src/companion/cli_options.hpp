// The command lines of the companion tools, read by CLI11: options as
// "--opt VALUE" or "--opt=VALUE", help and version on standard output, every
// mistake a usage Failure.
#pragma once

#include <CLI/CLI.hpp>
#include <span>
#include <string>

#include "output.hpp"

namespace notepack::cli {

// Gives a tool's command line --help, -h and --version ("TOOL VERSION"), a
// help text that shows every option's default, and `footer` (the exit
// statuses) under the options.
void setUpApp(CLI::App& app, const std::string& version, const std::string& footer);

// Reads `args` (without the program name) into the options bound to `app`.
// Returns false when the run is done: the help or the version was written
// to `out`. Throws Failure{kUsageStatus} with CLI11's message otherwise.
bool parseCommandLine(CLI::App& app, std::span<const std::string> args, Output& out);

}  // namespace notepack::cli
