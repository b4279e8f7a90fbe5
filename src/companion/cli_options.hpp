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

// Checks of an option's number, given to CLI::Option::transform() (check()
// would hand the conversion the text as typed). Numbers are decimal only: a
// leading zero is a decimal digit ("020000" is 20000, where the conversion
// alone would read octal), and hexadecimal or binary, a
// fraction where a whole number is needed, or any other text is refused as
// "OPTION: NEED is needed, not VALUE", NEED naming the kind of number, the
// unit and the range ("a whole number of Hz from 8000 to 192000").
// `unit` may be empty. `highest` of a decimal number may be infinity ("0 or
// more").
CLI::Validator wholeNumber(long long lowest, long long highest, const std::string& unit = "");
CLI::Validator decimalNumber(double lowest, double highest, const std::string& unit = "");

// The usage line of the help, after "Usage: ", where CLI11's own would not
// show what the tool accepts (a positional that only one option may leave
// out). Call it after setUpApp.
void setUsage(CLI::App& app, std::string usage);

// Reads `args` (without the program name) into the options bound to `app`.
// Returns false when the run is done: the help or the version was written
// to `out`. Throws Failure{kUsageStatus} with CLI11's message otherwise, or
// for an option that the tool does not have, "unknown option --svgg; did you
// mean --svg?".
bool parseCommandLine(CLI::App& app, std::span<const std::string> args, Output& out);

}  // namespace notepack::cli
