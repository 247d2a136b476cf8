// Times each kind of export against its direct platform calls under Wine.
// One round times a batch of the export and a batch of the direct calls
// back to back (their order alternating), so that both see the same state
// of the machine; the figure is the median of the rounds' ratios, with the
// spread between the rounds' quartiles beside it.
#include "bench.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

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
constexpr int kBatch = 100;
constexpr int kRounds = 201;
constexpr double kTargetRatio = 1.05;

struct Kind {
    const char *name;
    std::function<void()> library;
    std::function<void()> direct;
};

double per_call(const std::function<void()> &call) {
    const double start = bench::now_ns();
    for (int i = 0; i < kBatch; ++i) call();
    return (bench::now_ns() - start) / kBatch;
}

// The value below which `q` of the sorted values lie.
double quantile(const std::vector<double> &sorted, double q) {
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)];
}

typedef int(TARVIK_CALL *LineExport)(unsigned int);

double median_per_call(const std::function<void()> &call) {
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) rounds.push_back(per_call(call));
    std::sort(rounds.begin(), rounds.end());
    return quantile(rounds, 0.5);
}

// The simulated DLL (bin/sim/tarvik.dll) per call, beside the real one's
// in the same run: its cost is the lock on the shared simulated PC and the
// trace, not the device and the port.
int simulated_library() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string file(path, n);
    file = file.substr(0, file.find_last_of("\\/") + 1) + "sim\\tarvik.dll";
    HMODULE sim = LoadLibraryExA(file.c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (sim == NULL) {
        std::printf("\nthe simulated DLL %s does not load\n", file.c_str());
        return 1;
    }
    const auto bind = [sim](const char *name) {
        return reinterpret_cast<LineExport>(reinterpret_cast<void *>(GetProcAddress(sim, name)));
    };
    const struct {
        const char *name;
        LineExport simulated, real;
        double goal_us;
    // The goals: 1.2 times the upper figures of the lock before it checked
    // its holder (Read_Busy 0.35 us, D0_On 0.70 us under Wine).
    } rows[] = {{"Read_Busy", bind("Read_Busy"), Read_Busy, 0.42}, {"D0_On", bind("D0_On"), D0_On, 0.84}};
    std::printf("\nsimulated DLL per call (median of %d rounds of %d calls)\n", kRounds, kBatch);
    std::printf("%-12s %12s %12s  goal\n", "export", "simulated us", "real us");
    int over = 0;
    for (const auto &row : rows) {
        const LineExport simulated = row.simulated, real = row.real;
        for (int i = 0; i < 3; ++i) simulated(kPort);
        const double sim_us = median_per_call([simulated] { simulated(kPort); }) / 1000;
        const double real_us = median_per_call([real] { real(kPort); }) / 1000;
        if (sim_us > row.goal_us) ++over;
        std::printf("%-12s %12.2f %12.2f  <= %.2f us  %s\n", row.name, sim_us, real_us, row.goal_us,
                    sim_us <= row.goal_us ? "met" : "over");
    }
    return over;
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

    std::printf("tarvik benchmark (%s): %d paired rounds of %d calls per side\n\n",
                bench::build_name(), kRounds, kBatch);
    std::printf("%-32s %10s %10s %8s %15s  target <= %.2f\n", "kind / export", "export ns",
                "direct ns", "ratio", "spread (IQR)", kTargetRatio);
    int over = 0;
    for (const Kind &kind : kinds) {
        for (int i = 0; i < 3; ++i) {  // warm-up
            kind.library();
            kind.direct();
        }
        std::vector<double> ratios, library_ns, direct_ns;
        for (int round = 0; round < kRounds; ++round) {
            double library, direct;
            if (round % 2 == 0) {
                library = per_call(kind.library);
                direct = per_call(kind.direct);
            } else {
                direct = per_call(kind.direct);
                library = per_call(kind.library);
            }
            ratios.push_back(library / direct);
            library_ns.push_back(library);
            direct_ns.push_back(direct);
        }
        for (auto *v : {&ratios, &library_ns, &direct_ns}) std::sort(v->begin(), v->end());
        const double ratio = quantile(ratios, 0.5);
        if (ratio > kTargetRatio) ++over;
        std::printf("%-32s %10.0f %10.0f %8.3f %7.3f-%-7.3f  %s\n", kind.name, quantile(library_ns, 0.5),
                    quantile(direct_ns, 0.5), ratio, quantile(ratios, 0.25), quantile(ratios, 0.75),
                    ratio <= kTargetRatio ? "met" : "over");
    }
    std::printf("\n%s\n", over == 0 ? "every kind's median ratio within the target"
                                     : "some kinds' median ratio over the target");
    simulated_library();
    return 0;
}
