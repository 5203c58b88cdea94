// An A4 page at 300 dpi, 24 bits, through the transfer path (copy out of the device
// buffer, byte swap, line alignment, vertical flip), beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "WiaScannerDevice.h"

namespace {

constexpr LONG kWidth = 2481, kLines = 3507;  // 8.27 x 11.69 inches at 300 dpi
constexpr LONG kRaw = kWidth * 3;
constexpr LONG kAligned = (kRaw + 3) & ~3;
constexpr LONG kHeader = 54;

void BM_CopyFloor(benchmark::State& state) {
    std::vector<BYTE> device(size_t(kRaw) * kLines, 7), out(size_t(kAligned) * kLines + kHeader);
    for (auto _ : state) {
        std::memcpy(out.data() + kHeader, device.data(), device.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(device.size()));
}

void BM_TransferPath(benchmark::State& state) {
    std::vector<BYTE> device(size_t(kRaw) * kLines, 7), out(size_t(kAligned) * kLines + kHeader);
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = kWidth;
    info.biHeight = kLines;
    std::memcpy(out.data(), &file, sizeof(file));
    std::memcpy(out.data() + sizeof(file), &info, sizeof(info));
    wiadrv::MINIDRV_ITEM_CONTEXT item{};
    item.lBytesPerScanLine = kAligned;
    item.lBytesPerScanLineRaw = kRaw;
    MINIDRV_TRANSFER_CONTEXT t{};
    t.tymed = TYMED_FILE;
    t.pTransferBuffer = out.data();
    t.lBufferSize = static_cast<LONG>(out.size());
    t.lHeaderSize = kHeader;
    // A device object is only needed for its member functions; no port is opened.
    auto* device_object = new wiadrv::CWIAScannerDevice(nullptr);
    for (auto _ : state) {
        BYTE* dest = out.data() + kHeader;
        std::memcpy(dest, device.data(), device.size());
        device_object->SwapBuffer24(dest, static_cast<LONG>(device.size()));
        wiadrv::AlignInPlace(dest, static_cast<LONG>(device.size()), kAligned, kRaw);
        device_object->VerticalFlip(&item, &t);
        benchmark::DoNotOptimize(out.data());
    }
    device_object->Release();
    state.SetBytesProcessed(state.iterations() * int64_t(device.size()));
}

BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferPath)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
