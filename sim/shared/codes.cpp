#include "codes.h"

namespace tarvik {
namespace sim {

CodeReport decode_codes(const Trace &trace, std::uint16_t data_port, double sample_rate_hz) {
    CodeReport report;
    std::uint8_t current = trace.start_data;
    const auto close = [&](std::uint64_t at) {
        EventCode &code = report.codes.back();
        code.width_ns = at - code.onset_ns;
    };
    if (current != 0 && !trace.records.empty()) {
        // A code already on the lines when the trace began.
        EventCode code;
        code.onset_ns = trace.records.front().time_ns;
        code.value = current;
        report.codes.push_back(code);
    }
    for (const TraceRecord &r : trace.records) {
        if (r.data == current) {
            if (current != 0 && r.kind == TraceRecord::kOut && r.port == data_port && r.value == current) {
                report.codes.back().repeated = true;
            }
            continue;
        }
        if (current != 0) {
            close(r.time_ns);
            if (r.data != 0) report.codes.back().not_reset = true;
        }
        if (r.data != 0) {
            EventCode code;
            code.onset_ns = r.time_ns;
            code.value = r.data;
            report.codes.push_back(code);
        }
        current = r.data;
    }
    if (current != 0 && !report.codes.empty()) {
        close(trace.records.back().time_ns);
        report.codes.back().open = true;
    }
    report.left_nonzero = current != 0;
    report.final_value = current;
    if (sample_rate_hz > 0) {
        const double two_samples_ns = 2e9 / sample_rate_hz;
        for (EventCode &code : report.codes) {
            if (!code.open && static_cast<double>(code.width_ns) < two_samples_ns) code.narrow = true;
        }
    }
    return report;
}

}  // namespace sim
}  // namespace tarvik
