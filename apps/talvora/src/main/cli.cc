#include "main/cli.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <sstream>

#include <CLI/CLI.hpp>

namespace talvora {
namespace {

constexpr const char* kShortAbout =
    "Talvora - Brightpane & q7c Killer (Zero-Electron, Zero Cloud Cost, Sub-Millisecond Native "
    "Cluster Lens)";
constexpr const char* kLongAbout =
    "A zero-electron, sub-millisecond offline developer weapon for high-speed Kubernetes cluster "
    "observability, pod diagnostics, and container log streaming without monthly cloud bills.";

struct OptionSpec {
  std::string short_flag;  // "-p"
  std::string long_flag;   // "--port"
  std::string value_name;  // "PORT"
  std::string help;
  std::string default_value;  // empty: none
};

struct CommandSpec {
  std::string name;
  std::string description;
  std::vector<OptionSpec> options;
  std::string positional;  // value name of the one required positional, or empty
  std::string positional_help;
};

const std::vector<CommandSpec>& command_specs() {
  static const std::vector<CommandSpec> specs = {
      {"ui",
       "Launch the zero-electron Web HUD interface",
       {{"-p", "--port", "PORT", "HTTP port to bind the Web HUD server", "7878"}},
       "",
       ""},
      {"pods",
       "List pods in the cluster with status, restarts, and resource usage",
       {{"-n", "--namespace", "NAMESPACE", "Optional namespace filter", ""},
        {"-s", "--status", "STATUS",
         "Optional status filter (Running, CrashLoopBackOff, OOMKilled)", ""}},
       "",
       ""},
      {"logs",
       "Tail live logs from a pod container",
       {{"-t", "--tail", "TAIL", "Number of recent lines to tail (default: 50)", "50"}},
       "POD_NAME",
       "Name of the target pod"},
      {"diagnose",
       "Perform automated Root Cause Analysis (RCA) on a crashing or failing pod",
       {},
       "POD_NAME",
       "Name of the pod to diagnose"},
      {"deployments",
       "Inspect deployment rollouts and replica sets",
       {{"-n", "--namespace", "NAMESPACE", "Optional namespace filter", ""}},
       "",
       ""},
      {"mcp",
       "Start the Model Context Protocol (MCP) server over stdio for Cursor & Claude",
       {},
       "",
       ""},
      {"status",
       "Display cluster metrics, health score, and node hardware fingerprint",
       {},
       "",
       ""},
      {"update",
       "Verify and install a newer build from a signed update announcement",
       {},
       "ANNOUNCEMENT",
       "Path of the update announcement (JSON), or - for standard input"},
  };
  return specs;
}

const CommandSpec* find_spec(const std::string& name) {
  for (const CommandSpec& spec : command_specs()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

constexpr const char* kHelpCommandDescription =
    "Print this message or the help of the given subcommand(s)";

// Two-column rows "  left  help", the help column aligned across the section.
std::string rows(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::size_t width = 0;
  for (const auto& [left, _] : entries) width = std::max(width, left.size());
  std::string out;
  for (const auto& [left, help] : entries) {
    out += "  " + left + std::string(width - left.size() + 2, ' ') + help + "\n";
  }
  return out;
}

std::string option_left(const OptionSpec& o) {
  return o.short_flag + ", " + o.long_flag + " <" + o.value_name + ">";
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
  return ParseExit{
      2, "",
      "error: " + problem + "\n\nUsage: " + usage + "\n\nFor more information, try '--help'.\n"};
}

// First word after the colon of CLI11's "... not expected: a b" message.
std::string first_extra(const std::string& message) {
  const auto colon = message.rfind(": ");
  std::string rest = colon == std::string::npos ? message : message.substr(colon + 2);
  return rest.substr(0, rest.find(' '));
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(const std::string& text, std::uint64_t max) {
  std::size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args,
                                                const std::string& program) {
  CLI::App app{kShortAbout, program};
  app.set_help_flag("-h", "Print help");
  app.set_help_all_flag("--help", "Print help");
  app.set_version_flag("-V,--version", "talvora 1.0.0");
  app.require_subcommand(0, 1);

  // Every option value is taken as text and validated below, so that the
  // accepted forms are exactly ours and not the parser's (no hex, no "1e3").
  std::map<std::string, std::string> values;
  std::map<std::string, CLI::Option*> options;
  std::map<std::string, CLI::App*> subcommands;
  for (const CommandSpec& spec : command_specs()) {
    CLI::App* sub = app.add_subcommand(spec.name, spec.description);
    subcommands[spec.name] = sub;
    for (const OptionSpec& o : spec.options) {
      const std::string key = spec.name + o.long_flag;
      CLI::Option* opt = sub->add_option(o.short_flag + "," + o.long_flag, values[key], o.help);
      opt->multi_option_policy(CLI::MultiOptionPolicy::Throw);
      options[key] = opt;
    }
    if (!spec.positional.empty()) {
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
  // value here, so hand it over as a separate, empty word.
  std::vector<std::string> words;
  for (const std::string& arg : args) {
    if (arg.starts_with("--") && arg.size() > 3 && arg.find('=') == arg.size() - 1) {
      words.push_back(arg.substr(0, arg.size() - 1));
      words.emplace_back();
    } else {
      words.push_back(arg);
    }
  }
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    if (help->parsed()) return ParseExit{0, help_command_help(program), ""};
    const CommandSpec* spec = concerned();
    return ParseExit{0, spec ? command_help(program, *spec) : top_help(program, false), ""};
  } catch (const CLI::CallForAllHelp&) {
    if (help->parsed()) return ParseExit{0, help_command_help(program), ""};
    const CommandSpec* spec = concerned();
    return ParseExit{0, spec ? command_help(program, *spec) : top_help(program, true), ""};
  } catch (const CLI::CallForVersion&) {
    return ParseExit{0, "talvora 1.0.0\n", ""};
  } catch (const CLI::ExtrasError& e) {
    const std::string extra = first_extra(e.what());
    if (concerned() == nullptr && !help->parsed() && !extra.starts_with("-")) {
      return usage_error("unrecognized subcommand '" + extra + "'", top_usage(program));
    }
    return usage_error("unexpected argument '" + extra + "' found", concerned_usage());
  } catch (const CLI::RequiredError&) {
    const CommandSpec* spec = concerned();
    const std::string name = spec ? "<" + spec->positional + ">" : "<COMMAND>";
    return usage_error("the following required argument was not provided: " + name,
                       concerned_usage());
  } catch (const CLI::ParseError& e) {
    // Find the option the parser complains about to name it the way help does.
    const std::string message = e.what();
    const CommandSpec* spec = concerned();
    std::string shown = "an option";
    if (spec) {
      for (const OptionSpec& o : spec->options) {
        if (message.find(o.long_flag) != std::string::npos ||
            message.find(o.short_flag + ":") != std::string::npos) {
          shown = "'" + option_left(o) + "'";
        }
      }
    }
    if (message.find("At Most") != std::string::npos) {
      return usage_error("the argument " + shown + " cannot be used multiple times",
                         concerned_usage());
    }
    if (message.find("missing") != std::string::npos) {
      return usage_error("a value is required for " + shown + " but none was supplied",
                         concerned_usage());
    }
    return usage_error(message, concerned_usage());
  }

  if (help->parsed()) {
    if (help_topics.empty()) return ParseExit{0, top_help(program, true), ""};
    const CommandSpec* spec = find_spec(help_topics.front());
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
    const std::string key = spec->name + flag;
    if (options[key]->count() == 0) return std::nullopt;
    return values[key];
  };
  auto invalid = [&](const std::string& flag, const std::string& value, const std::string& why) {
    for (const OptionSpec& o : spec->options) {
      if (o.long_flag == flag) {
        return usage_error("invalid value '" + value + "' for '" + option_left(o) + "': " + why,
                           command_usage(program, *spec));
      }
    }
    return usage_error(why, command_usage(program, *spec));
  };

  const std::string& name = spec->name;
  if (name == "ui") {
    commands::Ui ui;
    if (auto port = given("--port")) {
      auto parsed = parse_unsigned(*port, std::numeric_limits<std::uint16_t>::max());
      if (!parsed) return invalid("--port", *port, "expected an integer from 0 to 65535");
      ui.port = static_cast<std::uint16_t>(*parsed);
    }
    cli.command = ui;
  } else if (name == "pods") {
    cli.command = commands::Pods{given("--namespace"), given("--status")};
  } else if (name == "logs") {
    commands::Logs logs{values["logs<>"], 50};
    if (auto tail = given("--tail")) {
      auto parsed = parse_unsigned(*tail, std::numeric_limits<std::uint64_t>::max());
      if (!parsed)
        return invalid("--tail", *tail, "expected an unsigned integer of at most 64 bits");
      logs.tail = *parsed;
    }
    cli.command = logs;
  } else if (name == "diagnose") {
    cli.command = commands::Diagnose{values["diagnose<>"]};
  } else if (name == "deployments") {
    cli.command = commands::Deployments{given("--namespace")};
  } else if (name == "mcp") {
    cli.command = commands::Mcp{};
  } else if (name == "status") {
    cli.command = commands::Status{};
  } else if (name == "update") {
    cli.command = commands::Update{values["update<>"]};
  }
  return cli;
}

}  // namespace talvora
