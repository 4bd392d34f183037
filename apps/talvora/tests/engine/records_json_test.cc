/*
 * Checks the two JSON forms of the engine's records, compared as compact text. ordered_json_of()
 * keeps the fields in declaration order, while json_value_of() sorts them by key, so the two
 * cannot stand in for each other where the text matters. Most cases use built-in records; escaping
 * and extreme numbers use values made in the test.
 */
#include <gtest/gtest.h>

#include "engine/cluster_engine.h"
#include "engine/json_forms.h"

namespace talvora::engine {
namespace {

const ClusterEngine kEngine = ClusterEngine::create();

TEST(RecordsJson, BuiltInRecordsInDeclarationOrder) {
  // Absent optional values appear as null and keep their place, so each pod has the same keys.
  EXPECT_EQ(compact_text(ordered_json_of(kEngine.pods[0])),
            R"({"name":"api-gateway-7b94d8f99-x2p41","namespace":"production","status":"Running",)"
            R"("ready_containers":"1/1","restarts":0,"age":"4d 18h","cpu_millicores":85,)"
            R"("memory_mb":112,"node":"edge-node-alpha","ip":"10.244.1.18","exit_code":null,)"
            R"("last_event":"Started container api-gateway","diagnostic_recommendation":null})");
  EXPECT_EQ(compact_text(ordered_json_of(kEngine.deployments[1])),
            R"({"name":"payment-webhook","namespace":"production","replicas_desired":1,)"
            R"("replicas_ready":0,"replicas_available":0,"age":"2h","strategy":"RollingUpdate"})");
  EXPECT_EQ(compact_text(ordered_json_of(kEngine.services[2])),
            R"({"name":"ingress-nginx","namespace":"ingress-nginx","service_type":"LoadBalancer",)"
            R"("cluster_ip":"10.96.0.1","external_ip":"149.28.18.91",)"
            R"("ports":"80:30080/TCP, 443:30443/TCP"})");
}

TEST(RecordsJson, ExitCodeZeroIsNotNullAndQuotesStayUnescaped) {
  const std::string completed = compact_text(ordered_json_of(kEngine.pods[7]));
  // The comma is part of the search, so that only a complete 0 matches.
  EXPECT_NE(completed.find(R"("exit_code":0,)"), std::string::npos);
  const std::string crashing = compact_text(ordered_json_of(kEngine.pods[2]));
  // An apostrophe needs no escape in JSON and must come through as it is.
  EXPECT_NE(crashing.find("namespace 'database' or"), std::string::npos);
}

TEST(RecordsJson, EmptyListAndListOrder) {
  EXPECT_EQ(list_json_text(std::vector<PodInfo>{}), "[]");
  const std::string services = list_json_text(kEngine.services);
  EXPECT_EQ(services.front(), '[');
  EXPECT_LT(services.find("api-gateway"), services.find("postgres-primary"));
}

TEST(RecordsJson, StringEscaping) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},   {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"}, {"a/b 140\u00b5s", "\"a/b 140\u00b5s\""},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    LogEntry entry{"t", "INFO", c.text};
    EXPECT_EQ(compact_text(ordered_json_of(entry)),
              R"({"timestamp":"t","level":"INFO","message":)" + c.json + "}");
  }
}

TEST(RecordsJson, MetricsValueIsKeySorted) {
  ClusterMetrics m = kEngine.get_metrics();
  // Pinned so that the whole text can be compared, whatever latency get_metrics() put there.
  m.execution_latency_micros = 0;
  EXPECT_EQ(compact_text(json_value_of(m)),
            R"({"cluster_name":"ondrel-talvora-edge-01","crashing_pods":2,)"
            R"("current_context":"arn:talvora:k8s:edge-nodes:cluster/prod-apac",)"
            R"("execution_latency_micros":0,"health_score":70,"pending_pods":0,"ready_nodes":5,)"
            R"("running_pods":6,"total_cpu_millicores":989,"total_memory_mb":2740,"total_nodes":5,)"
            R"("total_pods":8})");
  // The largest 64-bit value must be written digit for digit; passing through a double would round
  // it to a number ending in 616.
  m.execution_latency_micros = UINT64_MAX;
  EXPECT_NE(compact_text(json_value_of(m)).find("18446744073709551615"), std::string::npos);
}

TEST(RecordsJson, GenericPodObjectIsKeySorted) {
  const std::string text = compact_text(json_value_of(kEngine.pods[4]));
  // The first 32 characters hold exactly two members, enough to show the sorting: "age" leads
  // here, where the declaration order starts with "name".
  EXPECT_EQ(text.substr(0, 32), R"({"age":"42m","cpu_millicores":0,)");
  EXPECT_EQ(text.back(), '}');
}

}  // namespace
}  // namespace talvora::engine
