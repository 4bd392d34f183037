// The tools write their record lists directly; here they are held to the
// engine's own generic JSON values of the same records, printed indented.

#include <gtest/gtest.h>

#include <regex>

#include "engine/cluster_engine.h"
#include "engine/json_forms.h"
#include "json_text/indented_json_writer.h"
#include "mcp/tools.h"

namespace talvora::mcp {
namespace {

// Runs the tools directly, without the server loop, and compares their text with a second
// rendering of the same engine records. tool_text() gives the tool's own output and generic_text()
// the reference, so a field missing or out of order on one side shows up as a difference.
const engine::ClusterEngine kEngine = engine::ClusterEngine::create();

// The writer collects the plain text, without the escapes it would have inside a reply.
std::string tool_text(std::string_view name, const nlohmann::json& arguments) {
  json_text::IndentedJsonWriter out;
  const VoidResult ran = run_tool(kEngine, "node", name, arguments, out);
  EXPECT_TRUE(ran) << ran.error().message;
  return out.take();
}

template <typename Record>
std::string generic_text(const std::vector<Record>& records) {
  // Starts as an explicit array so that an empty list prints as [] and not as null.
  nlohmann::json array = nlohmann::json::array();
  for (const Record& record : records) array.push_back(engine::json_value_of(record));
  return array.dump(2);
}

// Log records are fetched separately for each side, so their stamps can differ.
std::string without_stamps(const std::string& text) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\dT[0-9:.]+\+00:00)");
  return std::regex_replace(text, stamp, "STAMP");
}

TEST(Tools, RecordsPrintAsTheirGenericValues) {
  // The empty braces build a JSON null, which filters nothing.
  EXPECT_EQ(tool_text("list_pods", {}), generic_text(kEngine.pods));
  EXPECT_EQ(tool_text("list_deployments", {}), generic_text(kEngine.deployments));
  for (const engine::PodInfo& pod : kEngine.pods) {
    SCOPED_TRACE(pod.name);
    // No tail_lines is given, so the tool's default has to agree with the 50 used for the
    // reference.
    EXPECT_EQ(without_stamps(tool_text("get_pod_logs", {{"pod_name", pod.name}})),
              without_stamps(generic_text(kEngine.get_logs(pod.name, 50).value())));
  }
}

TEST(Tools, UnknownToolWritesNothing) {
  json_text::IndentedJsonWriter out;
  // A hyphen instead of the underscore is enough to make the name unknown.
  const VoidResult ran = run_tool(kEngine, "node", "cluster-health", {}, out);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "Unknown tool: cluster-health");
  EXPECT_EQ(out.take(), "");
}

}  // namespace
}  // namespace talvora::mcp
