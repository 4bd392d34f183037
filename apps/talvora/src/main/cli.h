#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/cluster_engine.h"
#include "ui/hud_options.h"

namespace talvora::console {

// How a listing is written: the console view, or a form for scripts.
enum class OutputFormat { Table, Json, Wide, Name };

namespace commands {
struct Ui {
  std::uint16_t port = ui::kDefaultHudPort;
};
struct Pods {
  std::optional<std::string> namespace_{};
  std::optional<std::string> status{};
  OutputFormat output = OutputFormat::Table;
  bool headers = true;
};
struct Logs {
  std::string pod_name;
  std::uint64_t tail = engine::kDefaultLogTail;
};
struct Diagnose {
  std::string pod_name;
};
struct Deployments {
  std::optional<std::string> namespace_{};
  OutputFormat output = OutputFormat::Table;
  bool headers = true;
};
struct Mcp {};
struct Status {
  OutputFormat output = OutputFormat::Table;  // Table: the banner
};
struct Update {
  std::string announcement;  // a file path, or "-" for standard input
};
struct Completion {
  std::string shell;  // "bash", "zsh" or "fish"
};
}  // namespace commands

using Commands = std::variant<commands::Ui, commands::Pods, commands::Logs, commands::Diagnose,
                              commands::Deployments, commands::Mcp, commands::Status,
                              commands::Update, commands::Completion>;

struct Cli {
  std::optional<Commands> command;
};

// A run that ends while parsing: help, version or a usage error.
struct ParseExit {
  int status;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// The habits of the system's own console tools that the command line follows.
struct CommandLineHabits {
  // "/?" asks for help, as of Windows' own tools; elsewhere it is a word
  // like any other (a path, for instance).
  bool slash_question_asks_for_help = false;
};

// `args` excludes the program path; `program` is the name shown in usage lines.
std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args,
                                                const std::string& program,
                                                const CommandLineHabits& habits = {});

// Strict unsigned decimal: one optional leading '+', then digits only, no overflow.
std::optional<std::uint64_t> parse_unsigned(const std::string& text, std::uint64_t max);

}  // namespace talvora::console
