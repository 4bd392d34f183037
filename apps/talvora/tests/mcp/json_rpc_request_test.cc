/*
 * Checks the decoder that turns one line of text into a JSON-RPC request, or into a message saying
 * what is wrong and at which column. Tables of lines feed decode_json_rpc_request: accepted lines
 * are compared by the id, method and params they give, refused lines by the whole error text. Ids
 * and params are compared as compact JSON text, so key order and number form count as well as
 * content. A last test fixes how deep brackets may nest and where the excess is reported.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_text/json_text.h"
#include "mcp/json_rpc_request.h"

namespace talvora::mcp {
namespace {

// Stands for an id that was not sent. JSON text cannot start with `<`, so the marker cannot be
// mistaken for an echoed id, not even for a null one.
const std::string kAbsent = "<absent>";

// One accepted line with what it must decode to. Missing params and null params both expect the
// text `null`; the table tells absent from null for ids only.
struct Accepted {
  std::string line;
  std::string id;  // compact text, or kAbsent
  std::string method;
  std::string params;  // compact text
};

// Covers the object form and the array form, which is positional: version, id, method, params. The
// version text is not held to 2.0, as the line with `1.0` is accepted too.
TEST(JsonRpcRequestDecoder, AcceptsRequestsInBothForms) {
  // Names in an id are ordered by their decoded bytes, not by their escaped text: U+0001, newline,
  // `"` (0x22), `#` (0x23), `\` (0x5C), then é, whose UTF-8 starts with 0xC3. In a tool call the
  // last of equal names wins even with the wrong type: `name` given as "a" and then as 7 becomes
  // null rather than staying "a".
  const Accepted cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", "1", "tools/list", "null"},
      {R"({"method":"m","jsonrpc":"1.0"})", kAbsent, "m", "null"},
      {R"({"jsonrpc":"2.0","id":null,"method":"m","params":null})", "null", "m", "null"},
      {R"({ "jsonrpc" : "2.0" ,	"id" : "a" , "method" : "m" })", R"("a")", "m", "null"},
      {R"({"jsonrpc":"2.0","id":{"z":1,"a":[true,false]},"method":"m"})",
       R"({"a":[true,false],"z":1})", "m", "null"},
      // Ids echo as generic values: members sorted by name, the last of equal
      // names winning, at every level.
      {R"({"jsonrpc":"2.0","method":"m","id":{"b":1,"a":{"y":[{"q":0,"p":1}],"x":2},"b":3,"":4}})",
       R"({"":4,"a":{"x":2,"y":[{"p":1,"q":0}]},"b":3})", "m", "null"},
      {R"({"jsonrpc":"2.0","method":"m","id":{"\"":1,"\u0001":2,"#":3,"\\":4,"é":5,"\n":6}})",
       R"({"\u0001":2,"\n":6,"\"":1,"#":3,"\\":4,"é":5})", "m", "null"},
      {R"({"jsonrpc":"2.0","method":"m","id":[{"b":{"d":1,"c":2},"a":{"f":{"h":1,"g":2},"e":2},)"
       R"("b":[{"j":1,"i":2}]},{"l":1,"k":2}]})",
       R"([{"a":{"e":2,"f":{"g":2,"h":1}},"b":[{"i":2,"j":1}]},{"k":2,"l":1}])", "m", "null"},
      {R"({"jsonrpc":"2.0","method":"m","id":[{},[],{"a":{}},[[1]]]})", R"([{},[],{"a":{}},[[1]]])",
       "m", "null"},
      // Only a tool call's params are kept, and of them only what the tools
      // read: other methods and other members are checked, never built.
      {R"({"jsonrpc":"2.0","method":"m","params":{"b":1,"a":2,"b":3}})", kAbsent, "m", "null"},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"a","x":[{}],"name":"b"}})",
       kAbsent, "tools/call", R"({"name":"b"})"},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"a","name":7}})", kAbsent,
       "tools/call", R"({"name":null})"},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"pod_name":"p","x":1,)"
       R"("tail_lines":5,"status":["s"],"namespace":"n","tail_lines":-1.5},"name":"t"}})",
       kAbsent, "tools/call",
       R"({"arguments":{"namespace":"n","pod_name":"p","status":null,"tail_lines":-1.5},"name":"t"})"},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"pod_name":"p"},"arguments":"x"}})",
       kAbsent, "tools/call", R"({"arguments":null})"},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":[{"name":"t"}]})", kAbsent, "tools/call",
       "null"},
      // Other members are skipped whatever they hold, even values the decoder
      // would refuse to build.
      {R"({"extra":[1,2],"jsonrpc":"2.0","id":2,"method":"m","x":{"y":"\uDC00","z":1e999}})", "2",
       "m", "null"},
      {R"(["2.0",1,"tools/list",null])", "1", "tools/list", "null"},
      {R"([ "2.0" , null , "tools/call" , {"name":"t","k":[]} ])", "null", "tools/call",
       R"({"name":"t"})"},
      {R"({"jsonrpc":"2.0","id":"\u00e9\ud83d\ude00\n\/","method":"\"m\""})",
       "\"\u00e9\U0001F600\\n/\"", "\"m\"", "null"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.line);
    const auto decoded = decode_json_rpc_request(c.line);
    // Only a decoded request has an id, method and params to compare, so a refusal ends the test
    // here and the later cases do not run.
    ASSERT_TRUE(decoded) << decoded.error().message;
    const JsonRpcRequest& request = decoded.value();
    // `{"method":"m","jsonrpc":"1.0"}` takes the fallback here, while `"id":null` does not,
    // because the id then holds the text `null`.
    EXPECT_EQ(request.id.value_or(kAbsent), c.id);
    EXPECT_EQ(request.method, c.method);
    // Params are held as a value and must be written out first, unlike the id, which is already
    // compact text.
    EXPECT_EQ(json_text::compact_json_text(request.params), c.params);
  }
}

// An id is parsed and written again rather than copied, so each pair holds the text sent and the
// text echoed. A number without fraction or exponent stays an integer while it fits 64 bits;
// otherwise it becomes a double.
TEST(JsonRpcRequestDecoder, NumbersKeepIntegersAndShortestDoubles) {
  // One step past 2^64 - 1 or below -2^63 the number turns into a double. `-0` is an integer and
  // loses its sign, `-0.0` keeps it. 1e-400 is too small for a double and becomes zero, not an
  // error. The last number has 400 zeros after the point and then a 1, so it is 1e-401 times
  // 1e400, which is 0.1: its exponent alone must not make it out of range.
  const std::pair<std::string, std::string> cases[] = {
      {"1.50", "1.5"},
      {"2.0", "2.0"},
      {"1E2", "100.0"},
      {"-7", "-7"},
      {"0", "0"},
      {"-0", "0"},
      {"-0.0", "-0.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"96.1117824773414", "96.1117824773414"},
      {"0.1e-6", "1e-7"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0." + std::string(400, '0') + "1e400", "0.1"},
  };
  for (const auto& [number, echoed] : cases) {
    SCOPED_TRACE(number);
    const auto decoded =
        decode_json_rpc_request(R"({"jsonrpc":"2.0","method":"m","id":)" + number + "}");
    ASSERT_TRUE(decoded) << decoded.error().message;
    // Compared as text, since as numbers 2.0 would equal 2 and -0.0 would equal 0.
    EXPECT_EQ(decoded.value().id, echoed);
  }
}

struct Rejected {
  std::string line;
  std::string description;
};

// Reading stops at the first fault, so each message names one fault and one column. Columns count
// bytes from 1: in `["2.0",1,"é"]` the é takes two, which puts the closing bracket at 14. When the
// text ends too soon, the column is the length of the line, as with the 11 bytes of `{"jsonrpc":`.
TEST(JsonRpcRequestDecoder, DescribesWhatIsWrongAndWhere) {
  // A scalar of the wrong type is reported at its last byte, a list or object at the byte before
  // its opening bracket: in `{"jsonrpc":"2.0","method":[1]}` the bracket is byte 27 and the column
  // 26. A missing member is reported at the closing brace, a repeated one at the end of its second
  // name, byte 12 in `{"id":1,"id":2`.
  const Rejected cases[] = {
      // Shape of the request.
      {"x", "expected value at line 1 column 1"},
      {R"({"jsonrpc":"2.0","id":1})", "missing field `method` at line 1 column 24"},
      {R"({"jsonrpc":"2.0"})", "missing field `method` at line 1 column 17"},
      {R"({"id":1 })", "missing field `jsonrpc` at line 1 column 9"},
      {R"(["2.0",1])",
       "invalid length 2, expected struct JsonRpcRequest with 4 elements at line 1 column 9"},
      {"[ ]",
       "invalid length 0, expected struct JsonRpcRequest with 4 elements at line 1 column 3"},
      {R"(["2.0",1,"m",null,5])", "trailing characters at line 1 column 19"},
      {R"(["2.0",1,"m",null,])", "trailing comma at line 1 column 19"},
      {R"(["2.0",1,"m",null,)", "trailing characters at line 1 column 18"},
      {R"(["2.0",1,"m",null)", "EOF while parsing a list at line 1 column 17"},
      {R"(["2.0",1,])", "trailing comma at line 1 column 10"},
      {R"(["2.0" 1])", "expected `,` or `]` at line 1 column 8"},
      {R"([,])", "expected value at line 1 column 2"},
      {R"({"id":1,"id":2,"jsonrpc":"2.0","method":"m"})",
       "duplicate field `id` at line 1 column 12"},
      {R"({"jsonrpc":"2.0","method":"m"} x)", "trailing characters at line 1 column 32"},
      {R"({"jsonrpc":"2.0","method":"m"}{})", "trailing characters at line 1 column 31"},
      // Found a value of the wrong kind.
      {R"("text")",
       "invalid type: string \"text\", expected struct JsonRpcRequest at line 1 column 6"},
      {"42", "invalid type: integer `42`, expected struct JsonRpcRequest at line 1 column 2"},
      {"-1.50",
       "invalid type: floating point `-1.5`, expected struct JsonRpcRequest at line 1 column 5"},
      {"true", "invalid type: boolean `true`, expected struct JsonRpcRequest at line 1 column 4"},
      {"null", "invalid type: null, expected struct JsonRpcRequest at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {R"({"jsonrpc":2,"method":"m"})",
       "invalid type: integer `2`, expected a string at line 1 column 12"},
      {R"({"jsonrpc":"2.0","method":[1]})",
       "invalid type: sequence, expected a string at line 1 column 26"},
      {R"({"jsonrpc":"2.0","method": {}})",
       "invalid type: map, expected a string at line 1 column 27"},
      {R"({"jsonrpc":null,"method":"m"})",
       "invalid type: null, expected a string at line 1 column 15"},
      {R"({"jsonrpc":false})",
       "invalid type: boolean `false`, expected a string at line 1 column 16"},
      {R"("a\"b\\c\n\u0001\u0085")",
       R"(invalid type: string "a\"b\\c\n\u{1}\u{85}", expected struct JsonRpcRequest at line 1 column 23)"},
      {"[\"2.0\",1,\"\u00e9\"]",
       "invalid length 3, expected struct JsonRpcRequest with 4 elements at line 1 column 14"},
      // Object and list syntax.
      {R"({"jsonrpc":"2.0","method":"m",})", "trailing comma at line 1 column 31"},
      {R"({"jsonrpc":"2.0" "method":"m"})", "expected `,` or `}` at line 1 column 18"},
      {R"({"jsonrpc" "2.0"})", "expected `:` at line 1 column 12"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({,})", "key must be a string at line 1 column 2"},
      {R"({"jsonrpc":"2.0",1})", "key must be a string at line 1 column 18"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"jsonrpc")", "EOF while parsing an object at line 1 column 10"},
      {R"({"jsonrpc":"2.0")", "EOF while parsing an object at line 1 column 16"},
      {R"({"jsonrpc":)", "EOF while parsing a value at line 1 column 11"},
      {R"({"jsonrpc":"2.0",)", "EOF while parsing a value at line 1 column 17"},
      {R"({"jsonrpc":tru)", "EOF while parsing a value at line 1 column 14"},
      {R"({"jsonrpc":"2.0","method":"m","id":nul})", "expected ident at line 1 column 39"},
      {R"({"jsonrpc":"2.0","method":"m","params":[1,2})",
       "expected `,` or `]` at line 1 column 44"},
      {R"({"jsonrpc":"2.0","method":"m","params":{"a":1 "b":2}})",
       "expected `,` or `}` at line 1 column 47"},
      {R"({"jsonrpc":"2.0","method":"m","params":[1,]})", "trailing comma at line 1 column 43"},
      {R"({"jsonrpc":"2.0","method":"m","params":{"a":1,}})", "trailing comma at line 1 column 47"},
      {R"({"jsonrpc":"2.0","method":"m","params":{"a" 1}})", "expected `:` at line 1 column 45"},
      {R"({"jsonrpc":"2.0","method":"m","params":[)",
       "EOF while parsing a list at line 1 column 40"},
      {R"({"jsonrpc":"2.0","method":"m","params":{)",
       "EOF while parsing an object at line 1 column 40"},
      {R"({"jsonrpc":"2.0","method":"m","x":[{"a":[1,)",
       "EOF while parsing a value at line 1 column 43"},
      {R"({"jsonrpc":"2.0","method":"m","x":[1 2]})", "expected `,` or `]` at line 1 column 38"},
      {R"({"jsonrpc":"2.0","method":"m","x":[1,]})", "trailing comma at line 1 column 38"},
      // Numbers.
      {R"({"jsonrpc":"2.0","method":"m","id":01})", "invalid number at line 1 column 37"},
      {R"({"jsonrpc":"2.0","method":"m","id":1.})", "invalid number at line 1 column 38"},
      {R"({"jsonrpc":"2.0","method":"m","id":1.)", "EOF while parsing a value at line 1 column 37"},
      {R"({"jsonrpc":"2.0","method":"m","id":1e})", "invalid number at line 1 column 38"},
      {R"({"jsonrpc":"2.0","method":"m","id":1e+)",
       "EOF while parsing a value at line 1 column 38"},
      {R"({"jsonrpc":"2.0","method":"m","id":-})", "invalid number at line 1 column 37"},
      {R"({"jsonrpc":"2.0","method":"m","id":+1})", "expected value at line 1 column 36"},
      {R"({"jsonrpc":"2.0","method":"m","id":.5})", "expected value at line 1 column 36"},
      {R"({"jsonrpc":"2.0","method":"m","id":1e400})", "number out of range at line 1 column 40"},
      {R"({"jsonrpc":"2.0","method":"m","params":[-1e400]})",
       "number out of range at line 1 column 46"},
      // Strings.
      {R"({"jsonrpc":"\x"})", "invalid escape at line 1 column 14"},
      {R"({"jsonrpc":"\u12G4"})", "invalid escape at line 1 column 18"},
      {R"({"jsonrpc":"\u12)", "EOF while parsing a string at line 1 column 16"},
      {R"({"jsonrpc":"\)", "EOF while parsing a string at line 1 column 13"},
      {R"({"jsonrpc":"2.0)", "EOF while parsing a string at line 1 column 15"},
      {"{\"jsonrpc\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
      {"{\"x\":\"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {R"({"jsonrpc":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 18"},
      {R"({"jsonrpc":"\uD800x"})", "unexpected end of hex escape at line 1 column 19"},
      {R"({"jsonrpc":"\uD800\n"})", "unexpected end of hex escape at line 1 column 20"},
      {R"({"jsonrpc":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 24"},
      {R"({"jsonrpc":"\uD800)", "EOF while parsing a string at line 1 column 18"},
      {R"({"jsonrpc":"2.0","method":"m","params":{"\uDFFF":1}})",
       "lone leading surrogate in hex escape at line 1 column 47"},
  };
  for (const Rejected& c : cases) {
    SCOPED_TRACE(c.line);
    const auto decoded = decode_json_rpc_request(c.line);
    // An accepted line has no error to compare, so the test ends here rather than read one.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, c.description);
  }
}

// The 128th nested bracket or brace is refused, wherever it is; 127 levels
// pass. The depth would otherwise exhaust the stack of whoever prints it.
TEST(JsonRpcRequestDecoder, LimitsNesting) {
  const auto nested = [](int levels, char open, char close) {
    return std::string(static_cast<std::size_t>(levels), open) +
           std::string(static_cast<std::size_t>(levels), close);
  };
  // The id is echoed, params are checked but not kept for method `m`, and the unknown name is
  // skipped; the limit has to be the same on all three paths.
  for (const char* member : {"id", "params", "skipped"}) {
    SCOPED_TRACE(member);
    const std::string head = std::string(R"({"jsonrpc":"2.0","method":"m",")") + member + "\":";
    // The request's own brace is level 1, so 126 brackets reach level 127 and pass.
    const auto deepest = decode_json_rpc_request(head + nested(126, '[', ']') + "}");
    EXPECT_TRUE(deepest) << deepest.error().message;
    // One more bracket makes 128 levels. The column is that of the 127th byte after the head, the
    // bracket that goes too deep, not the end of the line.
    const auto too_deep = decode_json_rpc_request(head + nested(127, '[', ']') + "}");
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().message,
              "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 127));
  }
  std::string objects = R"({"jsonrpc":"2.0","method":"m","params":)";
  // With the request's brace this makes 128 open braces, none of them closed. The limit is
  // reported rather than the early end, because reading stops at the last brace.
  for (int i = 0; i < 127; ++i) objects += R"({"a":)";
  // Each `{"a":` is five bytes with the brace first, so the last brace is at column size - 4.
  EXPECT_EQ(decode_json_rpc_request(objects).error().message,
            "recursion limit exceeded at line 1 column " + std::to_string(objects.size() - 4));

  // Far deeper input fails the same way, without recursing.
  const auto hostile = decode_json_rpc_request(R"({"x":)" + nested(1'000'000, '[', ']') + "}");
  ASSERT_FALSE(hostile);
  // `{"x":` takes five bytes and the 127th bracket is refused, hence 5 + 127 = 132. The missing
  // `jsonrpc` and `method` go unmentioned, as the closing brace is never reached.
  EXPECT_EQ(hostile.error().message, "recursion limit exceeded at line 1 column 132");
}

}  // namespace
}  // namespace talvora::mcp
