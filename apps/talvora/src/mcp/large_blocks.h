#pragma once

namespace talvora::mcp {

// Makes every large block come from the system and go back to it when freed,
// for the rest of the process. By default the allocator raises that size to
// the largest block freed so far, after which blocks as large as a long line
// come from the heap and stay counted in its size after they are freed: one
// long line would then leave the process holding several copies of it, and
// how many would depend on how the line arrived.
void give_large_blocks_back();

}  // namespace talvora::mcp
