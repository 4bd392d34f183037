#pragma once

#include <string_view>

namespace talvora::mcp {

// The members of a tool call's "arguments" that some tool reads. The decoder
// keeps these and drops every other member unbuilt, so a tool that reads a new
// argument must have it listed here.
inline constexpr std::string_view kToolArgumentNames[] = {"namespace", "status", "pod_name",
                                                          "tail_lines"};

}  // namespace talvora::mcp
