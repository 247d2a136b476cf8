// The committed texts that must agree with the export list and the line
// table: the module definition and the public header's line comments.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "export_info.h"
#include "lines/lines.h"

namespace {

// A file that cannot be opened records a non-fatal failure naming its path and yields an empty
// string, so the calling test still runs on.
std::string read_text(const char *path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(ModuleDefinition, ListsEveryExportWithItsOrdinalAndArgumentBytes) {
    const std::string def = read_text(TARVIK_DEF_FILE);
    EXPECT_NE(std::string::npos, def.find("LIBRARY \"tarvik.dll\"\n"));
    // "    Name@bytes    @ordinal"
    const std::regex row(R"(^\s+(\w+)@(\d+)\s+@(\d+)\s*$)");
    std::map<unsigned, std::pair<std::string, unsigned>> listed;
    std::istringstream lines(def.substr(def.find("EXPORTS")));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // A row such as "    D0_On@4    @7" becomes listed[7] = {"D0_On", 4}. Lines of another
        // shape are skipped, so a malformed row surfaces below as a missing ordinal.
        if (std::regex_match(line, m, row)) {
            listed[static_cast<unsigned>(std::stoul(m[3]))] = {
                m[1], static_cast<unsigned>(std::stoul(m[2]))};
        }
    }
    std::map<unsigned, std::pair<std::string, unsigned>> expected;
    for (const ExportInfo &e : expected_exports()) expected[e.ordinal] = {e.name, e.argument_bytes};
    // Comparing whole maps catches an extra row in the definition as well as a missing or changed
    // one.
    EXPECT_EQ(expected, listed);
}

TEST(PublicHeader, EveryLineExportNamesItsPinAndDirection) {
    const std::string header = read_text(TARVIK_PUBLIC_HEADER);
    for (const tarvik::lines::Line &line : tarvik::lines::kLines) {
        const std::string name = line.name;
        // The comma after the number keeps pin 1 from matching pin 10. Further text may follow the
        // direction, but the comment must end on its line, with the declaration starting the next.
        const std::string comment = "/\\* Pin " + std::to_string(line.pin) + ", " +
                                    (line.output ? "output" : "input") + "[^\n]*\\*/\n";
        std::vector<std::string> exports{"Read_" + name};
        // An output line has three functions, name_On, name_Off and Read_name, an input only the
        // last; each needs its own comment directly above it.
        if (line.output) exports.insert(exports.begin(), {name + "_On", name + "_Off"});
        for (const std::string &e : exports) {
            SCOPED_TRACE(e);
            const std::regex declaration(comment + "TARVIK_API int TARVIK_CALL " + e +
                                         "\\(unsigned int base\\);");
            EXPECT_TRUE(std::regex_search(header, declaration));
        }
    }
}
