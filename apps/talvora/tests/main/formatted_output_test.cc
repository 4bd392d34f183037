// The scripting forms of the listing subcommands: JSON identical to the
// HUD's, one name per line, and the wide and header-less tables.

#include "main/formatted_output.h"

#include <gtest/gtest.h>

#include "console_capture.h"

#include <sstream>

#include "engine/json_forms.h"
#include "main/console_views.h"
#include "ui/json_routes.h"

namespace talvora::console {
namespace {

// Shared by all the tests here and const, so none can change what another sees. The literal
// tables, counts and ages below rest on the pods and deployments that create() yields, in its
// order.
const engine::ClusterEngine kEngine = engine::ClusterEngine::create();

TEST(FormattedOutput, JsonIsTheHudsJsonAndALineFeed) {
  // Colour on: scripting forms never colour.
  EXPECT_EQ(render(true, [](Console& c) { show_pods(c, kEngine, {.output = OutputFormat::Json}); }),
            ui::pod_list_route(kEngine).body + "\n");
  EXPECT_EQ(
      render(true,
             [](Console& c) { show_deployments(c, kEngine, {.output = OutputFormat::Json}); }),
      ui::deployments_route(kEngine).body + "\n");

  // Filters apply; an empty selection is an empty array.
  const std::string crashing = render(false, [](Console& c) {
    // The filter value is the whole status name, in lower case; the shorter "crash" used further
    // down selects nothing.
    show_pods(c, kEngine, {.status = "crashloopbackoff", .output = OutputFormat::Json});
  });
  // A list of one element: the filter must keep exactly one pod, the third in the engine's order.
  EXPECT_EQ(crashing, engine::list_json_text(std::vector<engine::PodInfo>{kEngine.pods[2]}) + "\n");
  EXPECT_EQ(render(false,
                   [](Console& c) {
                     // A pod lives in the database namespace but no deployment does, so this
                     // filter leaves nothing to list.
                     show_deployments(c, kEngine,
                                      {.namespace_ = "database", .output = OutputFormat::Json});
                   }),
            "[]\n");
}

TEST(FormattedOutput, StatusIsTheHudsStatusObject) {
  const std::string out = render(
      true, [](Console& c) { show_status(c, kEngine, "N", {.output = OutputFormat::Json}); });
  ASSERT_EQ(out.back(), '\n');
  // The closing line feed is whitespace to the parser; malformed text would throw and so fail the
  // test.
  const nlohmann::json parsed = nlohmann::json::parse(out);
  EXPECT_EQ(parsed["node_id"], "N");
  EXPECT_EQ(parsed["metrics"]["health_score"], 70);
  // The latency is measured on each call, so only its type can be checked, not its value.
  EXPECT_TRUE(parsed["metrics"]["execution_latency_micros"].is_number_unsigned());
  // The first line feed is also the last character, which means the whole object stands on one
  // line.
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}

TEST(FormattedOutput, NamesOnePerLine) {
  EXPECT_EQ(render(true,
                   [](Console& c) {
                     // Colour is on here to show that names come out without escape sequences.
                     show_pods(c, kEngine,
                               {.namespace_ = "ai-pipelines", .output = OutputFormat::Name});
                   }),
            "pod/rag-inference-node-0\npod/analytics-batch-worker-491\n");
  EXPECT_EQ(
      render(false,
             [](Console& c) { show_deployments(c, kEngine, {.output = OutputFormat::Name}); }),
      "deployment/api-gateway\ndeployment/payment-webhook\n"
      "deployment/ingress-nginx-controller\n");
  EXPECT_EQ(render(false,
                   [](Console& c) {
                     // For names an empty selection writes nothing at all, not even a line feed,
                     // where JSON writes "[]".
                     show_pods(c, kEngine, {.status = "crash", .output = OutputFormat::Name});
                   }),
            "");
}

TEST(FormattedOutput, WidePodsTable) {
  // Columns fit their longest cell, three spaces apart; the last is not filled
  // beyond its longest cell.
  const std::string plain = render(false, [](Console& c) {
    show_pods(c, kEngine, {.namespace_ = "database", .output = OutputFormat::Wide});
  });
  // The rule is as long as the columns and their gaps: 18 + 9 + 7 + 5 + 8 + 14 + 4 + 6 + 10 + 3 is
  // 84, and nine gaps of three make 111.
  EXPECT_EQ(plain,
            "\n=== TALVORA CLUSTER WORKLOADS (PODS) ===\n"
            "  POD NAME             NAMESPACE   STATUS    READY   RESTARTS   NODE             CPU  "
            "  MEMORY   IP           AGE\n  " +
                std::string(111, '-') +
                "\n"
                "  postgres-primary-0   database    Running   1/1     0          edge-node-beta   "
                "210m   512MB    10.244.2.5   30d\n"
                "  Total: 1 pods indexed\n\n");

  const std::string colour = render(true, [](Console& c) {
    show_pods(c, kEngine, {.status = "oomkilled", .output = OutputFormat::Wide, .headers = false});
  });
  // Of the three spaces between columns two belong to the styled cell and one follows its reset.
  // The hidden headings still count towards the widths: "3" is filled to the 8 of RESTARTS plus 2.
  EXPECT_EQ(colour, "  " + sgr("97", "analytics-batch-worker-491  ") + " " +
                        sgr("96", "ai-pipelines  ") + " " + sgr("1;31", "OOMKilled  ") +
                        " 0/1     " + sgr("91", "3         ") + " " +
                        sgr("93", "edge-node-gamma  ") + " 0m    256MB    " +
                        sgr("90", "10.244.4.19  ") + " " + sgr("90", "42m") + "\n");
}

TEST(FormattedOutput, WideRowsStayAlignedAndOneWordPerField) {
  // The longest pod name (41 characters) sets the column for every row, and
  // an age such as "4d 18h" is one word.
  const std::string table = render(false, [](Console& c) {
    show_pods(c, kEngine, {.namespace_ = "all", .output = OutputFormat::Wide});
  });
  std::istringstream lines(table);
  std::string line;
  // npos stands for "no column seen yet": the first table line sets the position and the later
  // ones must agree with it.
  std::size_t namespace_at = std::string::npos;
  std::size_t rows = 0;
  while (std::getline(lines, line)) {
    // Skips the title, the rule, the total and the empty lines, which have no columns.
    if (line.empty() || line.starts_with("===") || line.starts_with("  Total") ||
        line.starts_with("  -")) {
      continue;
    }
    const bool heading = line.starts_with("  POD NAME");
    // A row's name starts at position 2, after the indent, so the first space from there ends it
    // and the next non-space starts the namespace. The heading is searched by word because "POD
    // NAME" itself holds a space.
    const std::size_t at =
        heading ? line.find("NAMESPACE") : line.find_first_not_of(' ', line.find(' ', 2));
    if (namespace_at == std::string::npos) namespace_at = at;
    EXPECT_EQ(at, namespace_at) << line;
    std::istringstream fields(line);
    std::size_t count = 0;
    for (std::string field; fields >> field;) ++count;
    // There are ten columns; the heading counts eleven words because "POD NAME" is two. An age
    // left as "4d 18h" would give its row eleven as well.
    EXPECT_EQ(count, heading ? 11u : 10u) << line;
    ++rows;
  }
  // The heading and eight pods.
  EXPECT_EQ(rows, 9u);
  // Indent, longest name and gap: the namespace starts at position 46, counted from zero.
  EXPECT_EQ(namespace_at, 2u + 41u + 3u);
  EXPECT_NE(table.find(" 4d18h\n"), std::string::npos);
}

TEST(FormattedOutput, WithoutHeadersOnlyRowsRemain) {
  // The default table and list, less their title, headings, rule, total and
  // empty lines: the rows themselves are unchanged.
  const std::string table =
      render(false, [](Console& c) { print_pods_table(c, kEngine, "production", std::nullopt); });
  const std::string rows = render(false, [](Console& c) {
    show_pods(c, kEngine, {.namespace_ = "production", .headers = false});
  });
  // The rows are cut out of the full table, from the indent of the first one up to the indent of
  // the total, so both forms are held to the same bytes.
  const std::size_t first_row = table.find("  api-gateway");
  const std::size_t total = table.find("  Total:");
  EXPECT_EQ(rows, table.substr(first_row, total - first_row));

  EXPECT_EQ(render(false,
                   [](Console& c) {
                     show_deployments(c, kEngine,
                                      {.namespace_ = "ingress-nginx", .headers = false});
                   }),
            "  ingress-nginx-controller (ns: ingress-nginx) -> Ready: 1/1 | Available: 1 | Age: "
            "24d\n");
  EXPECT_EQ(
      render(false,
             [](Console& c) { show_pods(c, kEngine, {.status = "crash", .headers = false}); }),
      "");
}

TEST(FormattedOutput, WideDeploymentsTable) {
  // Here the widths are 24 + 13 + 5 + 9 + 3 + 13, which is 67, and five gaps of three make the 82
  // dashes. STRATEGY is shorter than RollingUpdate, hence the five spaces that end the heading
  // line.
  EXPECT_EQ(
      render(false,
             [](Console& c) { show_deployments(c, kEngine, {.output = OutputFormat::Wide}); }),
      "\n=== CLUSTER DEPLOYMENTS & REPLICAS ===\n"
      "  DEPLOYMENT NAME            NAMESPACE       READY   AVAILABLE   AGE   STRATEGY     \n  " +
          std::string(82, '-') +
          "\n"
          "  api-gateway                production      2/2     2           4d    RollingUpdate\n"
          "  payment-webhook            production      0/1     0           2h    RollingUpdate\n"
          "  ingress-nginx-controller   ingress-nginx   1/1     1           24d   RollingUpdate\n"
          "  Total: 3 deployments indexed\n\n");
  // Widths come from the selected rows and the headings, shown or not: "1" is filled to the 9 of
  // AVAILABLE plus 2. The strategy is last and carries no style.
  EXPECT_EQ(
      render(true,
             [](Console& c) {
               show_deployments(
                   c, kEngine,
                   {.namespace_ = "ingress-nginx", .output = OutputFormat::Wide, .headers = false});
             }),
      "  " + sgr("1;97", "ingress-nginx-controller  ") + " " + sgr("96", "ingress-nginx  ") + " " +
          sgr("92", "1/1    ") + " " + sgr("93", "1          ") + " " + sgr("90", "24d  ") +
          " RollingUpdate\n");
}

}  // namespace
}  // namespace talvora::console
