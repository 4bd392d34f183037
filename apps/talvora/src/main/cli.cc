/*
 * Turns the command line into a Cli value, or into a ParseExit that holds an exit status and the
 * text to print. The command specs drive all of it: they register options with CLI11, fill the
 * help pages and name options in error messages. Words are first rewritten into forms the parser
 * reads as intended, then parsed, and the parser's exceptions are translated into this program's
 * own wording. Only after a clean parse are values checked and converted into the command's
 * struct.
 */
#include "main/cli.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <sstream>

#include <CLI/CLI.hpp>

#include "talvora/version.h"

#include "main/command_specs.h"

namespace talvora::console {
namespace {

constexpr const char* kShortAbout =
    "Talvora - Brightpane & q7c Killer (Zero-Electron, Zero Cloud Cost, Sub-Millisecond Native "
    "Cluster Lens)";
constexpr const char* kLongAbout =
    "A zero-electron, sub-millisecond offline developer weapon for high-speed Kubernetes cluster "
    "observability, pod diagnostics, and container log streaming without monthly cloud bills.";

// Two-column rows "  left  help", the help column aligned across the section.
std::string rows(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The widest left cell sets the column, and two more spaces separate it from the help. With "-h,
  // --help" (10) and "-V, --version" (13), the first row gets 5 spaces and the second 2.
  std::size_t width = 0;
  for (const auto& [left, _] : entries) width = std::max(width, left.size());
  std::string out;
  for (const auto& [left, help] : entries) {
    out += "  " + left + std::string(width - left.size() + 2, ' ') + help + "\n";
  }
  return out;
}

// "-p, --port <PORT>", or "--no-headers" for a long-only flag, as errors name it.
std::string option_named(const OptionSpec& o) {
  std::string name = o.short_flag.empty() ? o.long_flag : o.short_flag + ", " + o.long_flag;
  if (!o.value_name.empty()) name += " <" + o.value_name + ">";
  return name;
}

// In help, a long-only option lines up with the long forms above it.
std::string option_left(const OptionSpec& o) {
  // Four spaces take the place of a short form such as "-p, ".
  return (o.short_flag.empty() ? "    " : "") + option_named(o);
}

std::string one_of(const std::vector<std::string>& choices) {
  std::string out = "expected one of: ";
  for (std::size_t i = 0; i < choices.size(); ++i) out += (i ? ", " : "") + choices[i];
  return out;
}

OutputFormat format_named(const std::string& name) {
  if (name == "json") return OutputFormat::Json;
  if (name == "wide") return OutputFormat::Wide;
  if (name == "name") return OutputFormat::Name;
  // An omitted --output arrives as an empty string and ends here. Where the spec lists choices,
  // other names were already refused before this is called.
  return OutputFormat::Table;
}

std::string top_usage(const std::string& program) { return program + " [COMMAND]"; }

std::string command_usage(const std::string& program, const CommandSpec& spec) {
  std::string usage = program + " " + spec.name;
  if (!spec.options.empty()) usage += " [OPTIONS]";
  if (!spec.positional.empty()) usage += " <" + spec.positional + ">";
  return usage;
}

std::string help_command_usage(const std::string& program) {
  return program + " help [COMMAND]...";
}

std::string top_help(const std::string& program, bool long_form) {
  std::string out = std::string(long_form ? kLongAbout : kShortAbout) + "\n\n";
  out += "Usage: " + top_usage(program) + "\n\nCommands:\n";
  std::vector<std::pair<std::string, std::string>> entries;
  for (const CommandSpec& spec : command_specs()) entries.emplace_back(spec.name, spec.description);
  // The help subcommand is not among the specs, so its row is added by hand after them.
  entries.emplace_back("help", kHelpCommandDescription);
  out += rows(entries);
  out += "\nOptions:\n";
  out += rows({{"-h, --help", long_form ? "Print help (see a summary with '-h')"
                                        : "Print help (see more with '--help')"},
               {"-V, --version", "Print version"}});
  return out;
}

std::string command_help(const std::string& program, const CommandSpec& spec) {
  std::string out = spec.description + "\n\nUsage: " + command_usage(program, spec) + "\n";
  if (!spec.positional.empty()) {
    out += "\nArguments:\n" + rows({{"<" + spec.positional + ">", spec.positional_help}});
  }
  std::vector<std::pair<std::string, std::string>> entries;
  for (const OptionSpec& o : spec.options) {
    std::string help = o.help;
    // Defaults come from the spec's text, which is for display; the values actually used are set
    // where the command structs are built.
    if (!o.default_value.empty()) help += " [default: " + o.default_value + "]";
    entries.emplace_back(option_left(o), help);
  }
  entries.emplace_back("-h, --help", "Print help");
  out += "\nOptions:\n" + rows(entries);
  return out;
}

std::string help_command_help(const std::string& program) {
  return std::string(kHelpCommandDescription) + "\n\nUsage: " + help_command_usage(program) +
         "\n\nArguments:\n" + rows({{"[COMMAND]...", "Print help for the subcommand(s)"}});
}

ParseExit usage_error(const std::string& problem, const std::string& usage) {
  // Errors use status 2 and the last field for their text, while help and version use status 0 and
  // the middle field.
  return ParseExit{
      2, "",
      "error: " + problem + "\n\nUsage: " + usage + "\n\nFor more information, try '--help'.\n"};
}

// First word after the colon of CLI11's "... not expected: a b" message.
std::string first_extra(const std::string& message) {
  // Searches from the end, since the list of words follows the last colon; the 2 skips the colon
  // and the space. A message without one yields its own first word.
  const auto colon = message.rfind(": ");
  std::string rest = colon == std::string::npos ? message : message.substr(colon + 2);
  return rest.substr(0, rest.find(' '));
}

// The value of "-n=VALUE" when "-n" is a short option that takes a value.
std::optional<std::string> joined_short_value(const std::string& arg) {
  // Needs exactly one dash, one letter and "=": "-n=prod" gives "prod" and "-n=" gives an empty
  // string, which is different from no match.
  if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-' || arg[2] != '=') return std::nullopt;
  // The words are not parsed yet, so the subcommand is unknown and the short options of every spec
  // are searched.
  for (const CommandSpec& spec : command_specs()) {
    for (const OptionSpec& o : spec.options) {
      if (!o.value_name.empty() && o.short_flag == arg.substr(0, 2)) return arg.substr(3);
    }
  }
  return std::nullopt;
}

}  // namespace

// Accepts decimal digits with an optional leading "+", and leading zeros. An empty text, a lone
// "+", a minus sign, a space or any other character gives nullopt. max must be at least 9, or the
// subtraction in the range check would wrap.
std::optional<std::uint64_t> parse_unsigned(const std::string& text, std::uint64_t max) {
  std::size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so value cannot overflow even when max is the largest 64-bit
    // number. With max 65535 and value 6553, digit 5 passes (6553 is not above 6553), but digit 6
    // fails (6553 is above 6552).
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args,
                                                const std::string& program,
                                                const CommandLineHabits& habits) {
  CLI::App app{kShortAbout, program};
  // A word that begins with "/" is a value on every system (a path, mostly):
  // the parser would read "/x" as an option on Windows. The subcommands added
  // below inherit this.
  app.allow_windows_style_options(false);
  // The two spellings are registered separately because they raise different exceptions, which
  // lets "-h" print the short top page and "--help" the long one.
  app.set_help_flag("-h", "Print help");
  app.set_help_all_flag("--help", "Print help");
  app.set_version_flag("-V,--version", "talvora " + std::string(kVersion));
  // No subcommand at all is accepted and yields a Cli without a chosen command; a second one is
  // not.
  app.require_subcommand(0, 1);

  // Every option value is taken as text and validated below, so that the
  // accepted forms are exactly ours and not the parser's (no hex, no "1e3").
  std::map<std::string, std::string> values;
  std::map<std::string, CLI::Option*> options;
  for (const CommandSpec& spec : command_specs()) {
    CLI::App* sub = app.add_subcommand(spec.name, spec.description);
    for (const OptionSpec& o : spec.options) {
      // The subcommand's name is part of the key, as in "pods--namespace", so options shared by
      // several subcommands keep separate values.
      const std::string key = spec.name + o.long_flag;
      const std::string names =
          o.short_flag.empty() ? o.long_flag : o.short_flag + "," + o.long_flag;
      // The parser keeps a reference to values[key] and writes to it during the parse. This works
      // because entries of a std::map do not move when later ones are inserted. Flags refuse an
      // attached value, so "--no-headers=false" is an error instead of being quietly interpreted.
      CLI::Option* opt = o.value_name.empty()
                             ? sub->add_flag(names, o.help)->disable_flag_override()
                             : sub->add_option(names, values[key], o.help);
      // A repeated option is an error rather than letting one of the values win; the handler for
      // "At Most" below words the message.
      opt->multi_option_policy(CLI::MultiOptionPolicy::Throw);
      options[key] = opt;
    }
    if (!spec.positional.empty()) {
      // No long flag can equal "<>", so the positional's key cannot clash with an option's.
      const std::string key = spec.name + "<>";
      options[key] =
          sub->add_option(spec.positional, values[key], spec.positional_help)->required();
    }
  }
  std::vector<std::string> help_topics;
  CLI::App* help = app.add_subcommand("help", kHelpCommandDescription);
  help->add_option("command", help_topics);

  // The subcommand the user named, if any (for help pages and usage lines).
  auto concerned = [&]() -> const CommandSpec* {
    // After a parse, even a failed one, this list holds the subcommands that were reached. The
    // help subcommand has no spec, so it yields nullptr and callers test help->parsed() first.
    for (CLI::App* sub : app.get_subcommands()) {
      if (const CommandSpec* spec = find_spec(sub->get_name())) return spec;
    }
    return nullptr;
  };
  auto concerned_usage = [&]() {
    if (help->parsed()) return help_command_usage(program);
    const CommandSpec* spec = concerned();
    return spec ? command_usage(program, *spec) : top_usage(program);
  };

  // The parser reads "--namespace=" as a missing value; an empty value is a
  // value here, so hand it over as a separate, empty word. kubectl users join
  // a short option's value with "=" too ("-n=prod", "-o=json"): the "=" is
  // not part of the value. Where "/?" asks for help it is a spelling of
  // "--help", wherever that would be taken. Words after "--" are left alone.
  std::vector<std::string> words;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (options_ended) {
      words.push_back(arg);
    } else if (arg == "/?" && habits.slash_question_asks_for_help) {
      words.emplace_back("--help");
    } else if (arg == "--") {
      options_ended = true;
      // The first "=" must also be the last character, so "--namespace=" is split in two, while
      // "--namespace=a=" already has a value and passes through. The length test keeps a bare
      // "--=" out.
      words.push_back(arg);
    } else if (arg.starts_with("--") && arg.size() > 3 && arg.find('=') == arg.size() - 1) {
      words.push_back(arg.substr(0, arg.size() - 1));
      words.emplace_back();
    } else if (const std::optional<std::string> value = joined_short_value(arg)) {
      // Joined without the "=", so that a value starting with "-" stays a value.
      if (value->empty()) {
        // The flag and an empty word must both be pushed: "-n" alone would swallow the next
        // argument as its value.
        words.push_back(arg.substr(0, 2));
        words.emplace_back();
      } else {
        words.push_back(arg.substr(0, 2) + *value);
      }
    } else {
      words.push_back(arg);
    }
  }
  // CLI11 takes its vector of arguments in reverse order and consumes it from the back.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    // All the exceptions caught below derive from CLI::ParseError, so that handler has to stay
    // last or it would catch the help and version requests too.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    if (help->parsed()) return ParseExit{0, help_command_help(program), ""};
    const CommandSpec* spec = concerned();
    return ParseExit{0, spec ? command_help(program, *spec) : top_help(program, false), ""};
  } catch (const CLI::CallForAllHelp&) {
    if (help->parsed()) return ParseExit{0, help_command_help(program), ""};
    const CommandSpec* spec = concerned();
    // Only the top page has a long form; a subcommand's page is the same for both help flags.
    return ParseExit{0, spec ? command_help(program, *spec) : top_help(program, true), ""};
  } catch (const CLI::CallForVersion&) {
    return ParseExit{0, "talvora " + std::string(kVersion) + "\n", ""};
  } catch (const CLI::ExtrasError& e) {
    const std::string extra = first_extra(e.what());
    // A leftover plain word with no subcommand is most likely a mistyped one, so "talvora pod"
    // reports an unrecognized subcommand. A leftover that starts with "-", or one after a known
    // subcommand, is reported as an unexpected argument.
    if (concerned() == nullptr && !help->parsed() && !extra.starts_with("-")) {
      return usage_error("unrecognized subcommand '" + extra + "'", top_usage(program));
    }
    return usage_error("unexpected argument '" + extra + "' found", concerned_usage());
  } catch (const CLI::RequiredError&) {
    const CommandSpec* spec = concerned();
    // Positionals are the only arguments registered as required, so the missing one can be named
    // from the spec.
    const std::string name = spec ? "<" + spec->positional + ">" : "<COMMAND>";
    return usage_error("the following required argument was not provided: " + name,
                       concerned_usage());
  } catch (const CLI::ParseError& e) {
    // Find the option the parser complains about to name it the way help does.
    const std::string message = e.what();
    const CommandSpec* spec = concerned();
    std::string shown = "an option";
    if (spec) {
      // The long name is sought without its dashes and the short one followed by a colon. If
      // neither is found, the neutral "an option" stays in the message.
      for (const OptionSpec& o : spec->options) {
        if (message.find(o.long_flag.substr(2)) != std::string::npos ||
            (!o.short_flag.empty() && message.find(o.short_flag + ":") != std::string::npos)) {
          shown = "'" + option_named(o) + "'";
        }
      }
    }
    // These tests depend on the wording of CLI11's messages. A message that matches none of them
    // is passed on unchanged at the end, so after a library update the error is still reported,
    // only less well phrased.
    if (message.find("At Most") != std::string::npos) {
      return usage_error("the argument " + shown + " cannot be used multiple times",
                         concerned_usage());
    }
    if (message.find("flag override") != std::string::npos) {
      return usage_error("the argument " + shown + " takes no value", concerned_usage());
    }
    if (message.find("missing") != std::string::npos) {
      return usage_error("a value is required for " + shown + " but none was supplied",
                         concerned_usage());
    }
    return usage_error(message, concerned_usage());
  }

  if (help->parsed()) {
    // Only the first topic is used. A bare "help" prints the long top page, as "--help" does.
    if (help_topics.empty()) return ParseExit{0, top_help(program, true), ""};
    const CommandSpec* spec = find_spec(help_topics.front());
    // Must come before the null test, because "help" is a valid topic without a spec.
    if (help_topics.front() == "help") return ParseExit{0, help_command_help(program), ""};
    if (spec == nullptr) {
      return usage_error("unrecognized subcommand '" + help_topics.front() + "'",
                         help_command_usage(program));
    }
    return ParseExit{0, command_help(program, *spec), ""};
  }

  const CommandSpec* spec = concerned();
  Cli cli;
  if (spec == nullptr) return cli;

  auto given = [&](const std::string& flag) -> std::optional<std::string> {
    // An option the subcommand does not have and one the user left out both give nullopt, so the
    // code below can ask for "--namespace" whatever the subcommand. An option given with an empty
    // value gives an empty string instead.
    const auto it = options.find(spec->name + flag);
    if (it == options.end() || it->second->count() == 0) return std::nullopt;
    return values[spec->name + flag];
  };
  auto flag_set = [&](const std::string& name) {
    const auto it = options.find(spec->name + name);
    return it != options.end() && it->second->count() > 0;
  };
  auto invalid = [&](const std::string& long_flag, const std::string& value,
                     const std::string& why) {
    for (const OptionSpec& o : spec->options) {
      if (o.long_flag == long_flag) {
        return usage_error("invalid value '" + value + "' for '" + option_named(o) + "': " + why,
                           command_usage(program, *spec));
      }
    }
    return usage_error(why, command_usage(program, *spec));
  };

  for (const OptionSpec& o : spec->options) {
    // Options without a choice list, and options not given, are skipped. The comparison is exact,
    // so the case of the value matters.
    const auto value = o.choices.empty() ? std::nullopt : given(o.long_flag);
    if (value && std::find(o.choices.begin(), o.choices.end(), *value) == o.choices.end()) {
      return invalid(o.long_flag, *value, one_of(o.choices));
    }
  }
  // For a subcommand without a positional this lookup creates an empty entry, which does no harm
  // as nothing is registered under that key.
  const std::string positional = values[spec->name + "<>"];
  const auto& choices = spec->positional_choices;
  if (!choices.empty() && std::find(choices.begin(), choices.end(), positional) == choices.end()) {
    return usage_error(
        "invalid value '" + positional + "' for '<" + spec->positional + ">': " + one_of(choices),
        command_usage(program, *spec));
  }
  // -A is a spelling of "-n all"; both at once would leave the filter unclear.
  std::optional<std::string> namespace_ = given("--namespace");
  if (flag_set("--all-namespaces")) {
    if (namespace_) {
      return usage_error(
          "the argument '-A, --all-namespaces' cannot be used with '-n, --namespace <NAMESPACE>'",
          command_usage(program, *spec));
    }
    // The engine's namespace filter passes every record for this word.
    namespace_ = "all";
  }
  const OutputFormat output = format_named(given("--output").value_or(""));

  // Each name in the specs needs a branch here. A subcommand added only to the specs would parse
  // and show help, but return a Cli whose command was never set.
  const std::string& name = spec->name;
  if (name == "ui") {
    commands::Ui ui;
    if (auto port = given("--port")) {
      // The limit makes the cast to 16 bits lossless: "65535" passes and "65536" is refused.
      // Without --port the struct keeps its own default.
      auto parsed = parse_unsigned(*port, std::numeric_limits<std::uint16_t>::max());
      if (!parsed) return invalid("--port", *port, "expected an integer from 0 to 65535");
      ui.port = static_cast<std::uint16_t>(*parsed);
    }
    cli.command = ui;
  } else if (name == "pods") {
    // The struct stores whether to show headers, the opposite of the flag, hence the negation.
    cli.command = commands::Pods{namespace_, given("--status"), output, !flag_set("--no-headers")};
  } else if (name == "logs") {
    commands::Logs logs{values["logs<>"], engine::kDefaultLogTail};
    if (auto tail = given("--tail")) {
      // The full 64-bit range is allowed, since get_logs reduces a tail longer than the log to the
      // whole log.
      auto parsed = parse_unsigned(*tail, std::numeric_limits<std::uint64_t>::max());
      if (!parsed)
        return invalid("--tail", *tail, "expected an unsigned integer of at most 64 bits");
      logs.tail = *parsed;
    }
    cli.command = logs;
  } else if (name == "diagnose") {
    cli.command = commands::Diagnose{values["diagnose<>"]};
  } else if (name == "deployments") {
    cli.command = commands::Deployments{namespace_, output, !flag_set("--no-headers")};
  } else if (name == "mcp") {
    cli.command = commands::Mcp{};
  } else if (name == "status") {
    cli.command = commands::Status{output};
  } else if (name == "update") {
    cli.command = commands::Update{values["update<>"]};
  } else if (name == "completion") {
    cli.command = commands::Completion{positional};
  }
  return cli;
}

}  // namespace talvora::console
