// The VB6/VBA and Python declarations against the built DLL: every export
// declared, nothing else, and each with the number of arguments that the
// export really removes from the stack.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "rig.h"
#include "windows_rig.h"

namespace {

std::string read_text(const char *path) {
    // Binary mode keeps the carriage returns, which the Visual Basic pattern requires at the end
    // of each declaration.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// export name -> declared number of arguments
typedef std::map<std::string, unsigned> Declarations;

Declarations vb_declarations() {
    const std::string text = read_text(TARVIK_VB_MODULE);
    const std::regex declare(
        "Public Declare Function (\\w+) Lib \"tarvik\\.dll\"(?: Alias \"(\\w+)\")? "
        "\\(([^)]*)\\) As Long\r\n");
    Declarations found;
    for (std::sregex_iterator it(text.begin(), text.end(), declare), end; it != end; ++it) {
        // With an Alias the DLL is asked for the alias, so that is the name to compare; otherwise
        // the declared function name is the export name.
        const std::string name = (*it)[2].matched ? (*it)[2].str() : (*it)[1].str();
        const std::string params = (*it)[3];
        unsigned count = 0;
        const std::regex param("ByVal \\w+ As Long");
        for (std::sregex_iterator p(params.begin(), params.end(), param); p != end; ++p) ++count;
        const unsigned commas = static_cast<unsigned>(std::count(params.begin(), params.end(), ','));
        // Only ByVal ... As Long parameters are counted, while the commas count them all. For
        // "ByVal a As Long, b As Long" the count is 1 against 2, so a parameter passed by
        // reference or with another type fails here.
        EXPECT_EQ(params.empty() ? 0u : commas + 1, count) << name << ": " << params;
        found[name] = count;
    }
    return found;
}

Declarations python_declarations() {
    const std::string text = read_text(TARVIK_PYTHON_MODULE);
    // Cuts the text down to the table, whose end is the first closing brace at the start of a
    // line, so similar lines elsewhere in the module are not taken for entries.
    const std::string table = text.substr(text.find("_EXPORTS = {"));
    const std::regex entry("\n    \"(\\w+)\": (\\d),");
    Declarations found;
    for (std::sregex_iterator it(table.begin(), table.begin() + static_cast<long>(table.find("\n}")),
                                 entry),
         end;
         it != end; ++it) {
        found[(*it)[1]] = static_cast<unsigned>(std::stoul((*it)[2]));
    }
    return found;
}

void check_against_dll(const Declarations &declared, tarvik::sim::Machine &machine) {
    std::map<std::string, unsigned> exported;
    // Turns the directory round to look exports up by name. This loop and the next compare both
    // ways: exported but not declared, then declared but not exported.
    for (const auto &e : rig::export_directory()) exported[e.second] = e.first;
    for (const auto &e : exported) EXPECT_EQ(1u, declared.count(e.first)) << e.first << " is not declared";
    const unsigned args[2] = {0x378, 0};
    for (const auto &d : declared) {
        SCOPED_TRACE(d.first);
        // Must stop here, or the probe would call a null address.
        ASSERT_EQ(1u, exported.count(d.first)) << "declared but not exported";
        machine.set_driver_present(true);
        int delta = 1;
        tarvik_probe_call(reinterpret_cast<const void *>(GetProcAddress(rig::module(), d.first.c_str())),
                          d.second, args, &delta);
        // delta is the bytes the export removed less the bytes pushed. If 2 arguments are declared
        // and the export removes 4 bytes, delta is -4 and the message reports 8 - 4 = 4 removed,
        // declared 8.
        EXPECT_EQ(0, delta) << "the export removes " << 4 * d.second + delta << " bytes, declared "
                            << 4 * d.second;
    }
}

}  // namespace

using LanguageDeclarations = LibraryTest;

TEST_F(LanguageDeclarations, VisualBasicModuleMatchesTheDll) {
    const Declarations declared = vb_declarations();
    // A fixed number also catches an export dropped from the DLL and the module together, which
    // the comparison between them would pass.
    EXPECT_EQ(48u, declared.size());
    check_against_dll(declared, machine);
}

TEST_F(LanguageDeclarations, PythonModuleMatchesTheDll) {
    const Declarations declared = python_declarations();
    EXPECT_EQ(48u, declared.size());
    check_against_dll(declared, machine);
}
