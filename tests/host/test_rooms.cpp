// The rooms of the tree and what each may include: its own files, and those
// of the rooms below it, never a room beside or above it.  The line table
// is at the ground; the DLL (src/) and the simulator (sim/) stand on it and
// never include each other; simulated/ joins them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each room's floor: a room may include from lower floors and from itself.
const std::map<std::string, int> kFloors = {
    {"include", 0}, {"ground", 0},
    {"src", 1}, {"sim", 1},
    {"simulated", 2}, {"compat", 2}, {"common", 2}, {"recording", 2},
    {"cli", 3}, {"board", 3}, {"bench", 3}, {"tools", 3}, {"bindings", 3}, {"examples", 3}, {"tests", 4},
};

std::string room_of(const std::string &relative) { return relative.substr(0, relative.find('/')); }

struct Source {
    std::string path;  // relative to the tree's root
    std::vector<std::string> includes;
};

std::vector<Source> sources() {
    std::vector<Source> out;
    const fs::path root = TARVIK_SOURCE_ROOT;
    const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    for (const auto &room : kFloors) {
        if (!fs::exists(root / room.first)) continue;
        for (const auto &entry : fs::recursive_directory_iterator(root / room.first)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
            Source s;
            s.path = fs::relative(entry.path(), root).generic_string();
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                std::smatch m;
                if (std::regex_search(line, m, include)) s.includes.push_back(m[1]);
            }
            out.push_back(s);
        }
    }
    return out;
}

// The rooms a quoted include can name: every file whose path ends with it.
std::vector<std::string> rooms_named(const std::vector<Source> &all, const Source &from, const std::string &name) {
    std::vector<std::string> rooms;
    const std::string folder = from.path.substr(0, from.path.rfind('/') + 1);
    for (const Source &s : all) {
        if (s.path == folder + name) return {room_of(s.path)};  // beside the file: its own
    }
    for (const Source &s : all) {
        const std::size_t n = name.size();
        if (s.path.size() >= n + 1 && s.path.compare(s.path.size() - n, n, name) == 0 &&
            s.path[s.path.size() - n - 1] == '/') {
            rooms.push_back(room_of(s.path));
        }
    }
    return rooms;
}

TEST(Rooms, NoIncludeRunsUpOrAcross) {
    const std::vector<Source> all = sources();
    ASSERT_GT(all.size(), 50u);
    std::vector<std::string> wrong;
    for (const Source &s : all) {
        const std::string room = room_of(s.path);
        const int floor = kFloors.at(room);
        for (const std::string &name : s.includes) {
            const std::vector<std::string> rooms = rooms_named(all, s, name);
            if (rooms.empty()) continue;  // a system or generated header
            bool allowed = false;
            for (const std::string &r : rooms) allowed = allowed || r == room || kFloors.at(r) < floor;
            if (!allowed) wrong.push_back(s.path + " includes \"" + name + "\" (" + rooms[0] + "/)");
        }
    }
    std::string list;
    for (const std::string &w : wrong) list += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << "includes that run up or across the rooms:" << list;
}

// The line table is one, at the ground, and the DLL and the simulator both
// take it from there.
TEST(Rooms, TheLineTableIsAtTheGround) {
    const fs::path root = TARVIK_SOURCE_ROOT;
    EXPECT_TRUE(fs::exists(root / "ground/lines/line_table.h"));
    EXPECT_FALSE(fs::exists(root / "src/lines"));
    const std::vector<Source> all = sources();
    std::map<std::string, bool> uses;
    for (const Source &s : all) {
        for (const std::string &name : s.includes) {
            if (name.find("lines/lines.") == 0 || name == "lines/export_list.h") uses[room_of(s.path)] = true;
        }
    }
    for (const char *room : {"src", "sim", "board", "common"}) EXPECT_TRUE(uses[room]) << room;
}

}  // namespace
