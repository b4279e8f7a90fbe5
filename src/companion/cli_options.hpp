// The command lines of the companion tools, read by CLI11: options as
// "--opt VALUE" or "--opt=VALUE", help and version on standard output, every
// mistake a usage Failure.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output.hpp"

namespace notepack::cli {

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
// out). Call it after setUpApp; without the help's set-up it does nothing.
void setUsage(CLI::App& app, std::string usage);

// Which of a tool's options a run defines. Setting up an option costs CLI11
// more than a short run's own work (it checks each new option's names
// against every earlier one), so a run first defines only the options that
// its arguments name; a command line that names anything else (the help,
// an unknown option, a negative number) or an option without one it needs
// is read again with every option, as is one that the smaller set fails to
// read, so that all that CLI11 prints and refuses is said over the whole
// set.
class OptionChoice {
 public:
  // Every option.
  OptionChoice() = default;
  // The options that `args` name, as parseChosenOptions reads them.
  explicit OptionChoice(std::span<const std::string> args);

  // Whether to define the option of `names` (as CLI11 takes them: "--svg",
  // "-h,--help"; a positional's name has no dash and is always defined).
  bool operator()(std::string_view names);
  // Whether the options defined read the command line as every option
  // would: each name it uses is defined, and each option needed too.
  bool complete() const;
  // Whether every option is defined.
  bool every() const { return every_; }

  // option->needs(target); when `target` was left out, the command line
  // names `option` without it and is to be read with every option.
  CLI::Option* needs(CLI::Option* option, CLI::Option* target);
  // option->excludes(target) when `target` was defined: one left out is not
  // named, so it cannot be given beside `option`.
  static CLI::Option* excludes(CLI::Option* option, CLI::Option* target);

 private:
  bool every_ = true;
  std::vector<std::string> named_;  // the names that the arguments use
  std::vector<bool> defined_;       // for each of named_
  bool lacking_ = false;            // an option needed was left out
};

// Gives a tool's command line --help, -h and --version ("TOOL VERSION"), a
// help text that shows every option's default, and `footer` (the exit
// statuses) under the options. A choice of a few options reads a command
// line that asks for neither the help nor the version and has nothing to
// word (see parseChosenOptions), so it gets none of these, each of which
// costs CLI11 as much as an option.
void setUpApp(CLI::App& app, const OptionChoice& choice, const std::string& version,
              const std::string& footer);

// Makes a tool's App with the options of `choice` bound to values that it
// sets afresh (it may be called twice).
using AppMaker = std::function<std::unique_ptr<CLI::App>(OptionChoice& choice)>;

// parseCommandLine over an App of the options that `args` name, then, when
// that does not read them as every option would (see OptionChoice), over
// one of every option.
bool parseChosenOptions(std::span<const std::string> args, Output& out, const AppMaker& make);

// Reads `args` (without the program name) into the options bound to `app`.
// Returns false when the run is done: the help or the version was written
// to `out`. Throws Failure{kUsageStatus} with CLI11's message otherwise, or
// for an option that the tool does not have, "unknown option --svgg; did you
// mean --svg?".
bool parseCommandLine(CLI::App& app, std::span<const std::string> args, Output& out);

}  // namespace notepack::cli
