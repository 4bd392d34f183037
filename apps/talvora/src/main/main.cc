// Entry point: start the runtime, parse the command line, build the shared
// objects, dispatch to one front end and map the outcome to an exit status.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "main/cli.h"
#include "main/colour_switch.h"
#include "main/completion_scripts.h"
#include "main/console_platform.h"
#include "main/console_views.h"
#include "main/formatted_output.h"
#include "main/node_id.h"
#include "main/update_command.h"
#include "mcp/mcp_server.h"
#include "ui/hud_server.h"

namespace talvora::console {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A reader that goes away ends a console command by SIGPIPE before this sees
// it (see main); what is left to report is a device that failed, say a full
// disk.
VoidResult flushed_stdout() {
  std::cout.flush();
  if (!std::cout) return Error{"failed to write to standard output"};
  return Ok{};
}

int report(const Error& error) {
  std::cout.flush();
  std::cerr << "Error: " << error.message << '\n';
  std::cerr.flush();
  return 1;
}

asio::awaitable<int> main_task(std::vector<std::string> args, std::string program) {
  auto parsed = parse_command_line(
      args, program, {.slash_question_asks_for_help = slash_question_asks_for_help()});
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    std::cout << exit->out;
    std::cerr << exit->err;
    std::cout.flush();
    co_return exit->status;
  }
  const Cli cli = std::get<Cli>(std::move(parsed));

  // Only the commands that show it read the machine's identity.
  const auto node_id = [] { return std::make_shared<const std::string>(compute_node_id()); };
  auto engine = std::make_shared<const engine::ClusterEngine>(engine::ClusterEngine::create());

  Console console(std::cout, colour_enabled());
  const Commands command = cli.command.value_or(commands::Status{});
  VoidResult outcome = Ok{};
  if (std::holds_alternative<commands::Ui>(command) ||
      std::holds_alternative<commands::Mcp>(command) ||
      std::holds_alternative<commands::Update>(command)) {
    // A server loses only the reply whose reader went away, and an update
    // must not stop between its steps because nobody reads its progress.
    ignore_gone_readers();
  }
  if (const auto* ui = std::get_if<commands::Ui>(&command)) {
    outcome = co_await ui::run_hud_server(engine, ui->port, node_id());
  } else if (std::holds_alternative<commands::Mcp>(command)) {
    co_await mcp::run_mcp_server(engine, node_id());
  } else if (const auto* update = std::get_if<commands::Update>(&command)) {
    co_return co_await run_update_command(update->announcement);
  } else {
    outcome = std::visit(Overloaded{
                             [&](const commands::Pods& c) -> VoidResult {
                               show_pods(console, *engine, c);
                               return Ok{};
                             },
                             [&](const commands::Logs& c) {
                               return print_pod_logs(console, *engine, c.pod_name, c.tail);
                             },
                             [&](const commands::Diagnose& c) {
                               return print_rca_report(console, *engine, c.pod_name);
                             },
                             [&](const commands::Deployments& c) -> VoidResult {
                               show_deployments(console, *engine, c);
                               return Ok{};
                             },
                             [&](const commands::Status& c) -> VoidResult {
                               show_status(console, *engine, *node_id(), c);
                               return Ok{};
                             },
                             [&](const commands::Completion& c) -> VoidResult {
                               console.stream() << completion_script(c.shell, *engine);
                               return Ok{};
                             },
                             [&](const auto&) -> VoidResult { return Ok{}; },
                         },
                         command);
    if (outcome) outcome = flushed_stdout();
  }
  if (!outcome) co_return report(outcome.error());
  co_return 0;
}

}  // namespace
}  // namespace talvora::console

int main(int argc, char** argv) {
  talvora::console::prepare_standard_streams();

  std::vector<std::string> args = talvora::console::utf8_arguments(argc, argv);
  std::string program = "talvora";
  // Through u8 texts: elsewhere a path's narrow form is the ANSI code page's.
  const std::string invoked = talvora::console::utf8_program_path(argc, argv);
  const std::u8string name =
      std::filesystem::path(std::u8string(invoked.begin(), invoked.end())).filename().u8string();
  if (!name.empty()) program.assign(name.begin(), name.end());

  try {
    // The main task runs on this thread: console views never wait for a
    // worker to wake, and no completion goes through Asio's system executor
    // (whose pool would start threads of its own). Workers are started only
    // by the front ends that serve concurrently: the HUD runs one event loop
    // per processor; a console command starts no thread at all, since
    // starting and joining idle workers costs more than its whole view.
    asio::io_context main_loop(1);
    int code = 1;
    std::exception_ptr failure;
    asio::co_spawn(main_loop, talvora::console::main_task(std::move(args), std::move(program)),
                   [&](std::exception_ptr error, int status) {
                     failure = error;
                     code = status;
                   });
    main_loop.run();
    if (failure) std::rethrow_exception(failure);
    return code;
  } catch (const std::system_error&) {
    std::fputs("Failed building the Runtime\n", stderr);
    return 1;
  } catch (const std::exception& error) {
    // The last resort: no input may end the process with an uncaught exception.
    std::fprintf(stderr, "Error: %s\n", error.what());
    return 1;
  } catch (...) {
    std::fputs("Error: unexpected failure\n", stderr);
    return 1;
  }
}
