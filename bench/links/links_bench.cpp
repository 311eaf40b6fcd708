// Friend-link extraction from shop pages, honest and hostile.

#include "links/friend_links.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tallyra;

// "<span>友情链接</span>" and the block's end, as a Taobao shop page has them.
const Text kBlockOpen = "<div class=\"links\"><span>\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3</span>\n";
const Text kBlockClose = "\n</div>\n</div>\n";
// Shop addresses in the simulator's Taobao form, with its domain in the configuration.
const Text kSim = "http://127.0.0.1:9/tb/";
const Text kShop = kSim + "myshop.taobao.sim";

Text ShopPage(const Text &block)
{
    return "<html><body>\n" + kBlockOpen + block + kBlockClose + "</body></html>";
}

// One honest link, then about `bytes` of links that each miss the second blank before target:
// every address after the first starts a match attempt that runs to the end of the block.
Text HostileBlock(size_t bytes)
{
    Text block = "<a href=\"" + kSim + "first.taobao.sim\"  target=\"_blank\">first</a>\n";
    for (int i = 0; block.size() < bytes; ++i)
        block += "<a href=\"" + kSim + "shop" + std::to_string(i)
            + ".taobao.sim\" target=\"_blank\">shop</a>\n";
    return block;
}

// 200 honest links.
Text HonestBlock()
{
    Text block;
    for (int i = 0; i < 200; ++i)
        block += "<li><a href=\"" + kSim + "shop" + std::to_string(i)
            + ".taobao.sim\"  target=\"_blank\">\xB5\xEA " + std::to_string(i) + "</a></li>\n";
    return block;
}

void Extract(benchmark::State &state, const Text &page, size_t expected)
{
    Config config = DefaultConfig();
    config.taobaoDomain = "taobao.sim";
    if (ExtractFriendLinks(page, kShop, config).size() != expected) {
        state.SkipWithError("wrong number of links");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ExtractFriendLinks(page, kShop, config));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_FriendLinks_HostileBlock(benchmark::State &state)
{
    const Text page = ShopPage(HostileBlock(static_cast<size_t>(state.range(0)) << 20));
    Extract(state, page, 1);
}
BENCHMARK(BM_FriendLinks_HostileBlock)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_FriendLinks_HonestBlock(benchmark::State &state)
{
    static const Text page = ShopPage(HonestBlock());
    Extract(state, page, 200);
}
BENCHMARK(BM_FriendLinks_HonestBlock)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
