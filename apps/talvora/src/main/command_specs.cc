/*
 * Holds the table of subcommands that the rest of the program reads, and finds an entry in it by
 * name. Options used by more than one command come from small builder functions, so pods and
 * deployments describe them in the same words. The table is built on the first call and stays
 * unchanged after that, which is why find_spec can hand out plain pointers into it.
 */
#include "main/command_specs.h"

#include <string>

#include "engine/cluster_engine.h"
#include "ui/hud_options.h"

namespace talvora::console {
namespace {

OptionSpec namespace_option() {
  return {.short_flag = "-n",
          .long_flag = "--namespace",
          .value_name = "NAMESPACE",
          .help = "Optional namespace filter",
          .hint = ValueHint::Namespaces};
}

// The value name stays empty, which marks this as a flag that takes no value.
OptionSpec all_namespaces_option() {
  return {.short_flag = "-A",
          .long_flag = "--all-namespaces",
          .help = "Every namespace (the same as -n all)"};
}

// `formats` becomes the fixed set of accepted values, and the Choices hint makes completion offer
// the same words. The help text is passed separately, so a caller that changes one must change the
// other: status passes just "json" in both.
OptionSpec output_option(std::vector<std::string> formats, std::string help) {
  return {.short_flag = "-o",
          .long_flag = "--output",
          .value_name = "FORMAT",
          .help = std::move(help),
          .hint = ValueHint::Choices,
          .choices = std::move(formats)};
}

// The table layout has no word here, because it is what a listing uses when the option is absent.
OptionSpec list_output_option() {
  return output_option({"json", "wide", "name"}, "Output format: json, wide or name");
}

// The short flag is left empty, which makes this a long-only option.
OptionSpec no_headers_option() {
  return {.long_flag = "--no-headers",
          .help = "Print the rows only, without title, headings or total"};
}

}  // namespace

const std::vector<CommandSpec>& command_specs() {
  // A function-local static is initialised once, even if several threads arrive together, and is
  // ready for a caller that runs during static initialisation. The order of the entries is visible
  // to users: help and the completion words follow it. Designated initialisers must keep the order
  // in which the struct declares its fields.
  static const std::vector<CommandSpec> specs = {
      {.name = "ui",
       .description = "Launch the zero-electron Web HUD interface",
       .options = {{.short_flag = "-p",
                    .long_flag = "--port",
                    .value_name = "PORT",
                    .help = "HTTP port to bind the Web HUD server",
                    .default_value = std::to_string(ui::kDefaultHudPort)}}},
      {.name = "pods",
       .description = "List pods in the cluster with status, restarts, and resource usage",
       .options = {namespace_option(),
                   {.short_flag = "-s",
                    .long_flag = "--status",
                    .value_name = "STATUS",
                    .help = "Optional status filter (Running, CrashLoopBackOff, OOMKilled)",
                    .hint = ValueHint::Statuses},
                   list_output_option(),
                   all_namespaces_option(),
                   no_headers_option()}},
      {.name = "logs",
       .description = "Tail live logs from a pod container",
       .options = {{.short_flag = "-t",
                    .long_flag = "--tail",
                    .value_name = "TAIL",
                    .help = "Number of recent lines to tail (default: " +
                            std::to_string(engine::kDefaultLogTail) + ")",
                    .default_value = std::to_string(engine::kDefaultLogTail)}},
       .positional = "POD_NAME",
       .positional_help = "Name of the target pod",
       .positional_hint = ValueHint::Pods},
      {.name = "diagnose",
       .description = "Perform automated Root Cause Analysis (RCA) on a crashing or failing pod",
       .positional = "POD_NAME",
       .positional_help = "Name of the pod to diagnose",
       .positional_hint = ValueHint::Pods},
      {.name = "deployments",
       .description = "Inspect deployment rollouts and replica sets",
       .options = {namespace_option(), list_output_option(), all_namespaces_option(),
                   no_headers_option()}},
      {.name = "mcp",
       .description =
           "Start the Model Context Protocol (MCP) server over stdio for Cursor & Claude"},
      {.name = "status",
       .description = "Display cluster metrics, health score, and node hardware fingerprint",
       .options = {output_option({"json"}, "Output format: json")}},
      {.name = "update",
       .description = "Verify and install a newer build from a signed update announcement",
       .positional = "ANNOUNCEMENT",
       .positional_help = "Path of the update announcement (JSON), or - for standard input",
       .positional_hint = ValueHint::Files},
      {.name = "completion",
       .description = "Print a shell completion script (bash, zsh or fish)",
       .positional = "SHELL",
       .positional_help = "Shell to complete for: bash, zsh or fish",
       .positional_hint = ValueHint::Choices,
       .positional_choices = {"bash", "zsh", "fish"}},
  };
  return specs;
}

// The match is exact and case-sensitive. "help" has no entry in the table, so it gives nullptr
// like an unknown name, and callers must check before using the result.
const CommandSpec* find_spec(const std::string& name) {
  for (const CommandSpec& spec : command_specs()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace talvora::console
