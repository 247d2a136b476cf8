// Times each kind of export against its direct platform calls, in
// interleaved batches, and prints the best batch of each side.
#include "bench.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform.h"
#include "tarvik.h"

namespace {

// The direct side: the same platform seam that the library is built on,
// called by the benchmark itself.
bool open_and_close() {
    tarvik::platform::Device device;
    if (!tarvik::platform::open_device("\\\\.\\giveio", &device)) return false;
    tarvik::platform::close_device(device);
    return true;
}
using tarvik::platform::port_in;
using tarvik::platform::port_out;

constexpr unsigned kPort = 0x378;
constexpr int kBatch = 200;
constexpr int kRounds = 25;
constexpr double kTargetRatio = 1.05;

struct Kind {
    const char *name;
    std::function<void()> library;
    std::function<void()> direct;
};

double best_per_call(const std::function<void()> &call, double *best) {
    const double start = bench::now_ns();
    for (int i = 0; i < kBatch; ++i) call();
    const double per_call = (bench::now_ns() - start) / kBatch;
    *best = std::min(*best, per_call);
    return per_call;
}

}  // namespace

int main() {
    if (!bench::prepare()) return 1;
    const std::uint16_t port = kPort;
    const Kind kinds[] = {
        {"byte read   Read_Port_Bit", [] { Read_Port_Bit(kPort); },
         [port] { if (open_and_close()) port_in(port); }},
        {"byte write  Write_Port_Bit", [] { Write_Port_Bit(kPort, 0x55); },
         [port] { if (open_and_close()) port_out(port, 0x55); }},
        {"modify      Modify_Port_Bit_On", [] { Modify_Port_Bit_On(kPort, 0x01); },
         [port] {
             if (open_and_close()) port_out(port, port_in(port) | 0x01);
         }},
        {"line read   Read_D0", [] { Read_D0(kPort); },
         [port] { if (open_and_close()) port_in(port); }},
        {"line set    D0_On", [] { D0_On(kPort); },
         [port] {
             if (open_and_close() && open_and_close()) {
                 port_out(port, port_in(port) | 0x01);
             }
         }},
        {"probe       Test_Tarvik", [] { Test_Tarvik(); }, [] { open_and_close(); }},
    };

    std::printf("tarvik benchmark (%s): best of %d batches of %d calls\n\n", bench::build_name(),
                kRounds, kBatch);
    if (bench::reports_ratio()) {
        std::printf("%-32s %12s %12s %8s  target <= %.2f\n", "kind / export", "export ns",
                    "direct ns", "ratio", kTargetRatio);
    } else {
        std::printf("%-32s %12s %12s %12s\n", "kind / export", "export ns", "direct ns",
                    "added ns");
    }
    int over = 0;
    for (const Kind &kind : kinds) {
        double library = 1e300, direct = 1e300;
        for (int i = 0; i < 3; ++i) {  // warm-up
            kind.library();
            kind.direct();
        }
        for (int round = 0; round < kRounds; ++round) {
            best_per_call(kind.library, &library);
            best_per_call(kind.direct, &direct);
        }
        if (bench::reports_ratio()) {
            const double ratio = library / direct;
            if (ratio > kTargetRatio) ++over;
            std::printf("%-32s %12.0f %12.0f %8.3f  %s\n", kind.name, library, direct, ratio,
                        ratio <= kTargetRatio ? "met" : "over");
        } else {
            std::printf("%-32s %12.1f %12.1f %12.1f\n", kind.name, library, direct,
                        library - direct);
        }
    }
    if (bench::reports_ratio()) {
        std::printf("\n%s\n", over == 0 ? "every kind within the target"
                                         : "some kinds over the target");
    }
    return 0;
}
