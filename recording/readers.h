// The readers of each format, behind recording.h's one handle.
#ifndef TARVIK_RECORDING_READERS_H
#define TARVIK_RECORDING_READERS_H

#include <string>

#include "recording.h"

namespace tarvik {
namespace recording {

std::string open_brainvision(const File &file, bool header, const OpenBeside &open_beside, const ReadOptions &o,
                             Recording *out);
std::string open_edf(const File &file, bool bdf, const ReadOptions &o, Recording *out);
std::string open_events_tsv(const File &file, Recording *out);

// The whole of a text file, up to `most` bytes: "" or why not.
std::string whole_text(const File &file, std::uint64_t most, std::string *text);
// Seconds in decimal ("12.5", "+0.25", "-1"): false when it is not a number.
bool parse_seconds(const std::string &text, double *seconds);
std::string trim(const std::string &text);
std::string lower(std::string text);

}  // namespace recording
}  // namespace tarvik

#endif
