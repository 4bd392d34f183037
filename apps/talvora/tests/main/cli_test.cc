/*
 * Feeds argument lists, without the program name, to parse_command_line and checks which of two
 * results comes back: a Cli with an optional subcommand variant, or a ParseExit carrying a status
 * and the text for each output stream. The helpers parse_ok and parse_exit unwrap the expected
 * alternative and record a test failure when the other one turns up. Accepted input is checked
 * through the fields of the subcommand structs; usage errors, help and version are checked through
 * their text. The later tests cover words that begin with a slash, with and without the Windows
 * habit for "/?", and the number parser on its own.
 */
#include "main/cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace talvora::console {
namespace {

// Splits on runs of whitespace, so a table row can be written as one string. It cannot produce an
// empty argument or one containing a space; rows that need an empty value write it joined, as in
// "--tail=", which stays one word.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Unwraps a successful parse. ADD_FAILURE records the failure without leaving the function, which
// is why it can be used in a helper that returns a value; the default Cli is there to give the
// caller something to go on with.
Cli parse_ok(const std::vector<std::string>& args) {
  auto result = parse_command_line(args, "talvora");
  if (auto* exit = std::get_if<ParseExit>(&result)) {
    ADD_FAILURE() << "unexpected exit " << exit->status << ": " << exit->err << exit->out;
    return {};
  }
  return std::get<Cli>(result);
}

// The mirror of parse_ok for input that must end the program: help, version or a usage error. It
// does not look at the status, so callers check that themselves.
ParseExit parse_exit(const std::vector<std::string>& args) {
  auto result = parse_command_line(args, "talvora");
  if (auto* exit = std::get_if<ParseExit>(&result)) return *exit;
  ADD_FAILURE() << "parsed although an exit was expected";
  return {};
}

TEST(CommandLine, Subcommands) {
  // An empty argument list is a valid parse with no subcommand, not a usage error.
  EXPECT_FALSE(parse_ok({}).command.has_value());
  EXPECT_TRUE(std::holds_alternative<commands::Status>(*parse_ok({"status"}).command));
  EXPECT_TRUE(std::holds_alternative<commands::Mcp>(*parse_ok({"mcp"}).command));

  // 7878 is the default when no port is given. The next lines take both ends of the accepted
  // range, 0 and 65535, and the different spellings: a separate word, a long option joined with
  // "=", and a short option with the value attached directly.
  EXPECT_EQ(std::get<commands::Ui>(*parse_ok({"ui"}).command).port, 7878);
  EXPECT_EQ(std::get<commands::Ui>(*parse_ok({"ui", "-p", "0"}).command).port, 0);
  EXPECT_EQ(std::get<commands::Ui>(*parse_ok({"ui", "--port=65535"}).command).port, 65535);
  EXPECT_EQ(std::get<commands::Ui>(*parse_ok({"ui", "-p8080"}).command).port, 8080);

  // Copied out of the variant, because parse_ok returns a temporary that is gone after this
  // statement.
  const auto logs = std::get<commands::Logs>(*parse_ok({"logs", "web-1"}).command);
  EXPECT_EQ(logs.pod_name, "web-1");
  EXPECT_EQ(logs.tail, 50u);
  // One leading plus sign is accepted, so "+5" is 5; the usage errors below show that "++5" is
  // not.
  EXPECT_EQ(std::get<commands::Logs>(*parse_ok({"logs", "w", "--tail", "+5"}).command).tail, 5u);
  EXPECT_EQ(std::get<commands::Logs>(*parse_ok({"logs", "-t", "0", "w"}).command).tail, 0u);
  // 18446744073709551615 is 2^64 - 1, the largest value a 64-bit tail can hold. The value one
  // higher is rejected in UsageErrors, so the pair pins the overflow check from both sides.
  EXPECT_EQ(
      std::get<commands::Logs>(*parse_ok({"logs", "w", "-t", "18446744073709551615"}).command).tail,
      UINT64_MAX);

  // An option that was not given stays nullopt, which must remain distinct from the empty string
  // tested next.
  const auto pods = std::get<commands::Pods>(*parse_ok({"pods", "-s", "running"}).command);
  EXPECT_FALSE(pods.namespace_.has_value());
  EXPECT_EQ(pods.status, "running");
  // "--namespace=" counts as given: the field holds an empty string and not nullopt.
  const auto empty_ns = std::get<commands::Pods>(*parse_ok({"pods", "--namespace="}).command);
  EXPECT_EQ(empty_ns.namespace_, "");
  EXPECT_EQ(
      std::get<commands::Deployments>(*parse_ok({"deployments", "-n", "x"}).command).namespace_,
      "x");
  EXPECT_EQ(std::get<commands::Diagnose>(*parse_ok({"diagnose", "nginx"}).command).pod_name,
            "nginx");
  // A lone "-" is taken as a positional value although it begins with a dash.
  EXPECT_EQ(std::get<commands::Update>(*parse_ok({"update", "-"}).command).announcement, "-");
}

TEST(CommandLine, OutputOptions) {
  const auto plain = std::get<commands::Pods>(*parse_ok({"pods"}).command);
  EXPECT_EQ(plain.output, OutputFormat::Table);
  EXPECT_TRUE(plain.headers);

  // Each row gives the words to parse and the three fields that pods and deployments have in
  // common, so one table serves both subcommands.
  struct Case {
    std::string args;
    std::optional<std::string> namespace_;
    OutputFormat output;
    bool headers;
  };
  // "-A" has no field of its own in these checks: it shows up as the namespace "all", exactly as
  // if "-n all" had been written. "--no-headers" turns the headers field from its default of true
  // to false. The rows also mix the spellings "-o json", "-oname" and "--output=wide" and vary the
  // order of options.
  const Case cases[] = {
      {"pods -o json", std::nullopt, OutputFormat::Json, true},
      {"pods --output=wide --no-headers", std::nullopt, OutputFormat::Wide, false},
      {"pods -oname -A", "all", OutputFormat::Name, true},
      {"pods --all-namespaces -s Running", "all", OutputFormat::Table, true},
      {"pods --no-headers -n database", "database", OutputFormat::Table, false},
      {"deployments -A -o wide", "all", OutputFormat::Wide, true},
      {"deployments --no-headers", std::nullopt, OutputFormat::Table, false},
      {"deployments --output name -n production", "production", OutputFormat::Name, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Held by value because get_if below returns a pointer into it, and the Cli it comes from is a
    // temporary.
    const Commands command = *parse_ok(words(c.args)).command;
    if (const auto* pods = std::get_if<commands::Pods>(&command)) {
      EXPECT_EQ(pods->namespace_, c.namespace_);
      EXPECT_EQ(pods->output, c.output);
      EXPECT_EQ(pods->headers, c.headers);
    } else {
      // A row that yields neither pods nor deployments makes std::get throw, which gtest reports
      // as a failure of this test.
      const auto& deployments = std::get<commands::Deployments>(command);
      EXPECT_EQ(deployments.namespace_, c.namespace_);
      EXPECT_EQ(deployments.output, c.output);
      EXPECT_EQ(deployments.headers, c.headers);
    }
  }
  // The status filter and the output format sit side by side on one command line; neither may
  // swallow the other's value.
  EXPECT_EQ(std::get<commands::Pods>(*parse_ok({"pods", "-s", "x", "-o", "json"}).command).status,
            "x");
  EXPECT_EQ(std::get<commands::Status>(*parse_ok({"status", "-o", "json"}).command).output,
            OutputFormat::Json);
  EXPECT_EQ(std::get<commands::Status>(*parse_ok({"status"}).command).output, OutputFormat::Table);
  // The shell is kept as the text that was typed. These three are the accepted names; "tcsh" is
  // among the usage errors.
  for (const char* shell : {"bash", "zsh", "fish"}) {
    EXPECT_EQ(std::get<commands::Completion>(*parse_ok({"completion", shell}).command).shell,
              shell);
  }
}

TEST(CommandLine, ShortOptionsJoinedWithEquals) {
  // kubectl's habit: the "=" joins, it is not part of the value.
  struct Case {
    // Kept as a list here instead of a string for words(), so the exact argument boundaries are
    // visible in each row.
    std::vector<std::string> args;
    std::optional<std::string> namespace_;
    std::optional<std::string> status;
    OutputFormat output;
  };
  // Just the first "=" after the letter is dropped: "-n==x" gives "=x", and "-n=" gives an empty
  // string, not an absent namespace. A value may begin with a dash once it is joined, so "-n=-x"
  // gives "-x".
  const Case cases[] = {
      {{"pods", "-n=production"}, "production", std::nullopt, OutputFormat::Table},
      {{"pods", "-n="}, "", std::nullopt, OutputFormat::Table},
      {{"pods", "-n==x"}, "=x", std::nullopt, OutputFormat::Table},
      {{"pods", "-n=-x"}, "-x", std::nullopt, OutputFormat::Table},
      {{"pods", "-s=Running", "-o=json"}, std::nullopt, "Running", OutputFormat::Json},
      {{"pods", "-o=name", "-n", "database"}, "database", std::nullopt, OutputFormat::Name},
      {{"deployments", "-n=production", "-o=wide"}, "production", std::nullopt, OutputFormat::Wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Commands command = *parse_ok(c.args).command;
    if (const auto* pods = std::get_if<commands::Pods>(&command)) {
      EXPECT_EQ(pods->namespace_, c.namespace_);
      EXPECT_EQ(pods->status, c.status);
      EXPECT_EQ(pods->output, c.output);
    } else {
      // The status column is not compared here, since the filter belongs to pods; the deployments
      // row leaves it at nullopt.
      const auto& deployments = std::get<commands::Deployments>(command);
      EXPECT_EQ(deployments.namespace_, c.namespace_);
      EXPECT_EQ(deployments.output, c.output);
    }
  }
  EXPECT_EQ(std::get<commands::Ui>(*parse_ok({"ui", "-p=8080"}).command).port, 8080);
  EXPECT_EQ(std::get<commands::Logs>(*parse_ok({"logs", "w", "-t=5"}).command).tail, 5u);
  EXPECT_EQ(std::get<commands::Status>(*parse_ok({"status", "-o=json"}).command).output,
            OutputFormat::Json);
  // A joined value is validated like any other; a flag takes no value.
  EXPECT_EQ(parse_exit({"ui", "-p="}).err.rfind("error: invalid value '' for '-p, --port", 0), 0u);
  // rfind with position 0 can match only at the very start, so a result of 0 means "starts with"
  // and any other text gives npos. The quoted value is '-1', without the joining "=".
  EXPECT_EQ(parse_exit({"logs", "w", "-t=-1"}).err.rfind("error: invalid value '-1'", 0), 0u);
  EXPECT_EQ(parse_exit({"pods", "-A=x"}).status, 2);
  // After "--" a word is a positional value, "=" and all.
  EXPECT_EQ(std::get<commands::Diagnose>(*parse_ok({"diagnose", "--", "-n=x"}).command).pod_name,
            "-n=x");
}

TEST(CommandLine, UsageErrors) {
  // first_line is the beginning of the message and may stop short of its end; usage is the whole
  // text after "Usage: ", which must name the subcommand whose arguments were wrong.
  struct Case {
    std::string args;
    std::string first_line;
    std::string usage;
  };
  // Several rows sit just past a limit: 65536 for the port and 2^64 for the tail. "--tail -1"
  // shows that the word after an option is taken as its value even with a dash in front, so the
  // complaint is about the number and not about an unknown option. An empty "--namespace=" still
  // counts as given and so conflicts with "-A". Repeats are caught across spellings, as with "-n a
  // --namespace b".
  const Case cases[] = {
      {"nodes", "error: unrecognized subcommand 'nodes'", "talvora [COMMAND]"},
      {"logs", "error: the following required argument was not provided: <POD_NAME>",
       "talvora logs [OPTIONS] <POD_NAME>"},
      {"diagnose", "error: the following required argument was not provided: <POD_NAME>",
       "talvora diagnose <POD_NAME>"},
      {"logs p --tail -1", "error: invalid value '-1' for '-t, --tail <TAIL>'",
       "talvora logs [OPTIONS] <POD_NAME>"},
      {"logs p --tail 5x", "error: invalid value '5x' for '-t, --tail <TAIL>'",
       "talvora logs [OPTIONS] <POD_NAME>"},
      {"logs p --tail ++5", "error: invalid value '++5' for '-t, --tail <TAIL>'",
       "talvora logs [OPTIONS] <POD_NAME>"},
      {"logs p --tail 18446744073709551616", "error: invalid value '18446744073709551616'",
       "talvora logs [OPTIONS] <POD_NAME>"},
      {"logs p --tail=", "error: invalid value '' for '-t, --tail <TAIL>'",
       "talvora logs [OPTIONS] <POD_NAME>"},
      {"ui --port 65536", "error: invalid value '65536' for '-p, --port <PORT>'",
       "talvora ui [OPTIONS]"},
      {"ui --port abc", "error: invalid value 'abc' for '-p, --port <PORT>'",
       "talvora ui [OPTIONS]"},
      {"ui --port 0x10", "error: invalid value '0x10' for '-p, --port <PORT>'",
       "talvora ui [OPTIONS]"},
      {"ui --port", "error: a value is required for '-p, --port <PORT>' but none was supplied",
       "talvora ui [OPTIONS]"},
      {"ui -p 1 -p 2", "error: the argument '-p, --port <PORT>' cannot be used multiple times",
       "talvora ui [OPTIONS]"},
      {"pods -n a --namespace b",
       "error: the argument '-n, --namespace <NAMESPACE>' cannot be used multiple times",
       "talvora pods [OPTIONS]"},
      {"pods --bogus", "error: unexpected argument '--bogus' found", "talvora pods [OPTIONS]"},
      {"status extra", "error: unexpected argument 'extra' found", "talvora status [OPTIONS]"},
      {"pods -o yaml",
       "error: invalid value 'yaml' for '-o, --output <FORMAT>': expected one of: json, wide, name",
       "talvora pods [OPTIONS]"},
      {"deployments --output=", "error: invalid value '' for '-o, --output <FORMAT>'",
       "talvora deployments [OPTIONS]"},
      {"status -o name",
       "error: invalid value 'name' for '-o, --output <FORMAT>': expected one of: json",
       "talvora status [OPTIONS]"},
      {"status -o wide", "error: invalid value 'wide'", "talvora status [OPTIONS]"},
      {"pods -o json -o name",
       "error: the argument '-o, --output <FORMAT>' cannot be used multiple times",
       "talvora pods [OPTIONS]"},
      {"pods -A -n x",
       "error: the argument '-A, --all-namespaces' cannot be used with '-n, --namespace "
       "<NAMESPACE>'",
       "talvora pods [OPTIONS]"},
      {"deployments --namespace= --all-namespaces",
       "error: the argument '-A, --all-namespaces' cannot be used with",
       "talvora deployments [OPTIONS]"},
      {"pods -A --all-namespaces",
       "error: the argument '-A, --all-namespaces' cannot be used multiple times",
       "talvora pods [OPTIONS]"},
      {"pods --no-headers --no-headers",
       "error: the argument '--no-headers' cannot be used multiple times",
       "talvora pods [OPTIONS]"},
      {"pods --no-headers=3", "error: the argument '--no-headers' takes no value",
       "talvora pods [OPTIONS]"},
      {"logs p -A", "error: unexpected argument '-A' found", "talvora logs [OPTIONS] <POD_NAME>"},
      {"status --no-headers", "error: unexpected argument '--no-headers' found",
       "talvora status [OPTIONS]"},
      {"completion", "error: the following required argument was not provided: <SHELL>",
       "talvora completion <SHELL>"},
      {"completion tcsh",
       "error: invalid value 'tcsh' for '<SHELL>': expected one of: bash, zsh, fish",
       "talvora completion <SHELL>"},
      {"mcp -V", "error: unexpected argument '-V' found", "talvora mcp"},
      {"help nodes", "error: unrecognized subcommand 'nodes'", "talvora help [COMMAND]..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ParseExit exit = parse_exit(words(c.args));
    EXPECT_EQ(exit.status, 2);
    // Usage errors write nothing to the output text, so a script that reads it never mistakes a
    // message for data.
    EXPECT_EQ(exit.out, "");
    // Compared as a prefix, which lets a row such as "error: invalid value 'wide'" leave out the
    // rest of the line.
    EXPECT_EQ(exit.err.substr(0, c.first_line.size()), c.first_line);
    const std::string tail = "\n\nUsage: " + c.usage + "\n\nFor more information, try '--help'.\n";
    // Must be fatal: with a shorter message the unsigned subtraction below would wrap round and
    // substr would throw.
    ASSERT_GE(exit.err.size(), tail.size());
    EXPECT_EQ(exit.err.substr(exit.err.size() - tail.size()), tail);
    // The first newline has to be the one that opens the tail. Together with the check above this
    // proves that the error message is a single line, with nothing between it and the usage.
    EXPECT_EQ(exit.err.find('\n'), exit.err.size() - tail.size());
  }
}

// Help and version are exits as well, but with status 0 and their text in out.
TEST(CommandLine, HelpAndVersion) {
  for (const char* v : {"-V", "--version"}) {
    const ParseExit exit = parse_exit({v});
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, "talvora 1.0.0\n");
  }
  // "-h" and "--help" open differently at the top level: the short form with the tagline, the long
  // one with a description. For the logs subcommand below both forms give the same text.
  const ParseExit short_help = parse_exit({"-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out.rfind(
                "Talvora - Brightpane & q7c Killer (Zero-Electron, Zero Cloud Cost, "
                "Sub-Millisecond Native Cluster Lens)\n\nUsage: talvora [COMMAND]\n\nCommands:\n",
                0),
            0u);
  const ParseExit long_help = parse_exit({"--help"});
  EXPECT_EQ(long_help.out.rfind("A zero-electron, sub-millisecond offline developer weapon", 0),
            0u);
  // Looks for whole lines with their padding, so a change of column width fails here even when the
  // words are unchanged.
  for (const char* line :
       {"  ui           Launch the zero-electron Web HUD interface\n",
        "  status       Display cluster metrics, health score, and node hardware fingerprint\n",
        "  help         Print this message or the help of the given subcommand(s)\n",
        "  -V, --version  Print version\n"}) {
    EXPECT_NE(long_help.out.find(line), std::string::npos) << line;
  }

  const std::string logs_help =
      "Tail live logs from a pod container\n\n"
      "Usage: talvora logs [OPTIONS] <POD_NAME>\n\n"
      "Arguments:\n"
      "  <POD_NAME>  Name of the target pod\n\n"
      "Options:\n"
      "  -t, --tail <TAIL>  Number of recent lines to tail (default: 50) [default: 50]\n"
      "  -h, --help         Print help\n";
  // Three ways to ask for the same help must agree to the byte: the long option, the short option
  // and the help subcommand.
  EXPECT_EQ(parse_exit({"logs", "--help"}).out, logs_help);
  EXPECT_EQ(parse_exit({"logs", "-h"}).out, logs_help);
  EXPECT_EQ(parse_exit({"help", "logs"}).out, logs_help);
  EXPECT_NE(parse_exit({"ui", "-h"})
                .out.find("  -p, --port <PORT>  HTTP port to bind the Web HUD "
                          "server [default: 7878]\n"),
            std::string::npos);
  // Matches three consecutive entries in one string, which fixes their order: completion comes
  // after update, and help stays last.
  EXPECT_NE(
      long_help.out.find("  update       Verify and install a newer build from a signed "
                         "update announcement\n"
                         "  completion   Print a shell completion script (bash, zsh or fish)\n"
                         "  help         Print this message"),
      std::string::npos);

  // The original entries keep their place; the scripting ones follow them.
  EXPECT_EQ(parse_exit({"pods", "-h"}).out,
            "List pods in the cluster with status, restarts, and resource usage\n\n"
            "Usage: talvora pods [OPTIONS]\n\n"
            "Options:\n"
            "  -n, --namespace <NAMESPACE>  Optional namespace filter\n"
            "  -s, --status <STATUS>        Optional status filter (Running, CrashLoopBackOff, "
            "OOMKilled)\n"
            "  -o, --output <FORMAT>        Output format: json, wide or name\n"
            "  -A, --all-namespaces         Every namespace (the same as -n all)\n"
            "      --no-headers             Print the rows only, without title, headings or total\n"
            "  -h, --help                   Print help\n");
  // The same options as pods apart from the status filter. "--no-headers" has no short letter, so
  // it is indented by four more spaces to line up with the other long names.
  EXPECT_EQ(parse_exit({"help", "deployments"}).out,
            "Inspect deployment rollouts and replica sets\n\n"
            "Usage: talvora deployments [OPTIONS]\n\n"
            "Options:\n"
            "  -n, --namespace <NAMESPACE>  Optional namespace filter\n"
            "  -o, --output <FORMAT>        Output format: json, wide or name\n"
            "  -A, --all-namespaces         Every namespace (the same as -n all)\n"
            "      --no-headers             Print the rows only, without title, headings or total\n"
            "  -h, --help                   Print help\n");
  // The description column follows the widest label of each command. Here that is "-o, --output
  // <FORMAT>" with 21 characters, so "-h, --help" with 10 is padded by 11 before the two
  // separating spaces.
  EXPECT_EQ(parse_exit({"status", "--help"}).out,
            "Display cluster metrics, health score, and node hardware fingerprint\n\n"
            "Usage: talvora status [OPTIONS]\n\n"
            "Options:\n"
            "  -o, --output <FORMAT>  Output format: json\n"
            "  -h, --help             Print help\n");
  EXPECT_EQ(parse_exit({"completion", "-h"}).out,
            "Print a shell completion script (bash, zsh or fish)\n\n"
            "Usage: talvora completion <SHELL>\n\n"
            "Arguments:\n"
            "  <SHELL>  Shell to complete for: bash, zsh or fish\n\n"
            "Options:\n"
            "  -h, --help  Print help\n");
}

TEST(CommandLine, AWordThatBeginsWithASlashIsAValue) {
  // On every system: the parser reads "/x" and "/x:y" as options on Windows
  // unless told not to.
  EXPECT_EQ(std::get<commands::Update>(*parse_ok({"update", "/dir/a.json"}).command).announcement,
            "/dir/a.json");
  // "/t:5" would mean a tail of 5 if it were read as a Windows option; here it has to arrive whole
  // as the pod name.
  EXPECT_EQ(std::get<commands::Logs>(*parse_ok({"logs", "/t:5"}).command).pod_name, "/t:5");
  EXPECT_EQ(std::get<commands::Logs>(*parse_ok({"logs", "-t", "1", "/p"}).command).pod_name, "/p");
  EXPECT_EQ(std::get<commands::Pods>(*parse_ok({"pods", "-n", "/ns"}).command).namespace_, "/ns");
  EXPECT_EQ(std::get<commands::Diagnose>(*parse_ok({"diagnose", "/?"}).command).pod_name, "/?");
  // In first place a slash word is taken for a subcommand name, so even "/?" is an unknown
  // subcommand unless the habit is switched on.
  EXPECT_EQ(parse_exit({"/x"}).err.rfind("error: unrecognized subcommand '/x'\n", 0), 0u);
  EXPECT_EQ(parse_exit({"/?"}).err.rfind("error: unrecognized subcommand '/?'\n", 0), 0u);
  // status takes no positional value, so the word is refused as an argument and not read as an
  // output format.
  EXPECT_EQ(parse_exit({"status", "/o:json"}).err.rfind("error: unexpected argument '/o:json'", 0),
            0u);
}

TEST(CommandLine, SlashQuestionIsHelpWhereThatIsTheSystemsHabit) {
  // Set explicitly so that the Windows behaviour is tested on every platform; the other tests call
  // the parser with two arguments and get its default habits.
  const CommandLineHabits windows{.slash_question_asks_for_help = true};
  // Does the work of parse_exit but passes the habits along. The fallback has to name ParseExit,
  // because both return statements must deduce the same type for the lambda.
  auto exit_of = [&](const std::vector<std::string>& args) {
    auto result = parse_command_line(args, "talvora.exe", windows);
    if (auto* exit = std::get_if<ParseExit>(&result)) return *exit;
    ADD_FAILURE() << "parsed although an exit was expected";
    return ParseExit{};
  };
  // Wherever "--help" is taken, "/?" gives the same.
  const std::vector<std::vector<std::string>> before = {
      {}, {"pods"}, {"logs"}, {"logs", "web-1"}, {"update"}, {"help"}, {"pods", "-A"}};
  // Each list is run twice, ending once in "/?" and once in "--help". {"logs"} lacks its required
  // pod name, which on its own is a usage error, so that row also shows that asking for help wins
  // over the missing argument.
  for (const std::vector<std::string>& args : before) {
    std::vector<std::string> slash = args;
    std::vector<std::string> dashes = args;
    slash.push_back("/?");
    dashes.push_back("--help");
    SCOPED_TRACE(testing::PrintToString(slash));
    const ParseExit asked = exit_of(slash);
    const ParseExit help = exit_of(dashes);
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, help.out);
    EXPECT_EQ(asked.err, "");
  }
  EXPECT_EQ(exit_of({"/?"}).out.rfind("A zero-electron", 0), 0u);
  // Placed before the subcommand, "/?" still gives the help of that subcommand and not the general
  // one.
  EXPECT_EQ(exit_of({"/?", "pods"}).out, exit_of({"pods", "--help"}).out);
  // After "--" it is a value, and a slash starts a value here too.
  auto result = parse_command_line({"diagnose", "--", "/?"}, "talvora.exe", windows);
  // Fatal, because the std::get on the next line would throw if the parse had ended in an exit.
  ASSERT_TRUE(std::holds_alternative<Cli>(result));
  EXPECT_EQ(std::get<commands::Diagnose>(*std::get<Cli>(result).command).pod_name, "/?");
  // The habit covers the word "/?" itself; a path that merely begins with a slash is still a
  // value.
  result = parse_command_line({"update", "/dir/a.json"}, "talvora.exe", windows);
  ASSERT_TRUE(std::holds_alternative<Cli>(result));
  EXPECT_EQ(std::get<commands::Update>(*std::get<Cli>(result).command).announcement, "/dir/a.json");
}

// The second argument is an inclusive maximum: with a limit of 10, "+10" is accepted and "11"
// gives nullopt. A sign without digits and a leading space are refused too, so the text has to be
// a number from its first character.
TEST(CommandLine, UnsignedParsing) {
  EXPECT_EQ(parse_unsigned("0", 10), 0u);
  EXPECT_EQ(parse_unsigned("+10", 10), 10u);
  EXPECT_EQ(parse_unsigned("11", 10), std::nullopt);
  EXPECT_EQ(parse_unsigned("+", 10), std::nullopt);
  EXPECT_EQ(parse_unsigned(" 1", 10), std::nullopt);
  EXPECT_EQ(parse_unsigned("65535", 65535), 65535u);
}

}  // namespace
}  // namespace talvora::console
