// A small asset table for the native tests and benchmarks, which do not build the page.
#include "src/shell/assets.hpp"

namespace trellune {
// "hello" compressed with brotli.
static const unsigned char kHello[] = {0x0f, 0x02, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x03};
const PackedAsset kPackedAssets[] = {{"/hello.txt", kHello, sizeof kHello}};
const std::size_t kPackedAssetCount = 1;
}  // namespace trellune
