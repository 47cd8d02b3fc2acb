// The include graph against the layering docs/architecture.md writes down in
// its table of include rules: every quoted include of every source file
// points into the file's own folder or into one its row names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder's row: the folders (or `platform/*`, `*`) it may include.
using Rules = std::map<std::string, std::set<std::string>>;

// Backticked names of one table cell.
std::vector<std::string> Names(const std::string& cell) {
  std::vector<std::string> names;
  static const std::regex name("`([^`]+)`");
  for (auto it = std::sregex_iterator(cell.begin(), cell.end(), name); it != std::sregex_iterator();
       ++it)
    names.push_back((*it)[1]);
  return names;
}

// The table under "## Include rules": | `folder`, ... | `folder`, ... |.
Rules ReadRules(std::istream& doc) {
  Rules rules;
  bool inSection = false;
  for (std::string line; std::getline(doc, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Include rules";
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    const std::size_t bar = line.find('|', 1);
    if (bar == std::string::npos) continue;
    const std::vector<std::string> allowed = Names(line.substr(bar));
    for (const std::string& folder : Names(line.substr(1, bar - 1)))
      rules[folder].insert(allowed.begin(), allowed.end());
  }
  return rules;
}

// Where a path (relative to the tree, with '/') belongs: its most specific
// row (a folder of the path itself, then `parent/*` for a folder directly in
// parent, then the closest parent folder with a row) and the folder that
// row stands for here.
struct Place {
  std::string rule, folder;
};
std::optional<Place> PlaceOf(const Rules& rules, const std::string& path) {
  std::vector<std::string> folders;  // a/b/c.h: a/b, a
  for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    folders.push_back(path.substr(0, slash));
  }
  for (const std::string& folder : folders) {
    if (rules.count(folder)) return Place{folder, folder};
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && rules.count(folder.substr(0, slash) + "/*"))
      return Place{folder.substr(0, slash) + "/*", folder};
  }
  return std::nullopt;
}

struct Edge {
  std::string file, header;
};

// Each quoted include with a folder in it, of every .h and .cpp below the
// given top folders.
std::vector<Edge> Includes(const fs::path& root, const std::set<std::string>& tops) {
  std::vector<Edge> edges;
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+/[^"]+)")re");
  for (const std::string& top : tops) {
    if (!fs::is_directory(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string file = fs::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      std::smatch m;
      for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, include)) edges.push_back({file, m[1]});
    }
  }
  return edges;
}

// What breaks the rules: a file with no row, an include of a folder with no
// row, an include its row does not allow.
std::vector<std::string> Violations(const Rules& rules, const std::vector<Edge>& edges) {
  std::vector<std::string> found;
  for (const Edge& e : edges) {
    const std::optional<Place> from = PlaceOf(rules, e.file);
    if (!from) {
      found.push_back(e.file + ": its folder has no row");
      continue;
    }
    const std::set<std::string>& allowed = rules.at(from->rule);
    if (allowed.count("*")) continue;
    const std::optional<Place> to = PlaceOf(rules, e.header);
    if (!to) {
      found.push_back(e.file + " includes " + e.header + ", whose folder has no row");
    } else if (to->folder != from->folder && !allowed.count(to->rule) &&
               !allowed.count(to->folder)) {
      found.push_back(e.file + " (" + from->rule + ") includes " + e.header + " (" + to->rule +
                      ")");
    }
  }
  return found;
}

// The folders of the tree that hold sources directly below the top.
std::set<std::string> TopFolders(const fs::path& root) {
  std::set<std::string> tops;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name[0] == '.' || name.rfind("build", 0) == 0) continue;
    for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
      const std::string ext = file.path().extension().string();
      if (ext == ".cpp" || ext == ".h") {
        tops.insert(name);
        break;
      }
    }
  }
  return tops;
}

TEST(IncludeLayers, TheTreeKeepsTheDocumentedLayering) {
  const fs::path root = TIRVAN_SOURCE_DIR;
  std::ifstream doc(root / "docs" / "architecture.md");
  ASSERT_TRUE(doc) << "docs/architecture.md";
  const Rules rules = ReadRules(doc);
  ASSERT_FALSE(rules.empty()) << "no table under \"## Include rules\"";
  const std::set<std::string> tops = TopFolders(root);
  for (const std::string& top : tops)
    EXPECT_TRUE(PlaceOf(rules, top + "/x.cpp")) << top << "/ holds sources but has no row";
  const std::vector<Edge> edges = Includes(root, tops);
  ASSERT_GT(edges.size(), 100u) << "the tree was not read";
  std::ostringstream report;
  for (const std::string& v : Violations(rules, edges)) report << v << "\n";
  EXPECT_EQ(report.str(), "");
}

// The checker itself, on a small table and a few edges.
TEST(IncludeLayers, FindsUpwardAndSidewaysEdges) {
  std::istringstream doc(
      "# Doc\n## Include rules\n| folder | may include |\n|---|---|\n"
      "| `platform` | |\n| `platform/*` | `platform` |\n| `platform/drivers` | `platform`, "
      "`platform/*` |\n| `speech` | `platform` |\n| `tts` | `speech`, `platform` |\n"
      "| `fala` | `tts`, `platform`, `platform/null` |\n| `tests` | `*` |\n## Other\n"
      "| `game` | `tts` |\n");
  const Rules rules = ReadRules(doc);
  EXPECT_EQ(rules.count("game"), 0u) << "rows of another section";
  struct Case {
    Edge edge;
    bool allowed;
  } cases[] = {
      {{"tts/driver.cpp", "speech/player.h"}, true},
      {{"tts/driver.cpp", "tts/mbrola.h"}, true},
      {{"speech/player.cpp", "tts/driver.h"}, false},           // upward
      {{"tts/driver.cpp", "platform/mbrola/mbrola.h"}, false},  // past the interface
      {{"platform/sdl/window.cpp", "platform/types.h"}, true},
      {{"platform/sdl/window.cpp", "platform/sdl/keys.h"}, true},
      {{"platform/sdl/window.cpp", "platform/term/input.h"}, false},  // sideways
      {{"platform/drivers/drivers.cpp", "platform/term/term.h"}, true},
      {{"platform/core.cpp", "platform/sdl/window.h"}, false},  // core to a backend
      {{"tests/tts/driver_test.cpp", "platform/sim/sim.h"}, true},
      {{"fala/main.cpp", "platform/null/null.h"}, true},  // a backend by name
      {{"fala/main.cpp", "platform/term/term.h"}, false},
      {{"game/main.cpp", "tts/driver.h"}, false},  // no row
      {{"tts/driver.cpp", "web/page.h"}, false},   // no row
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Violations(rules, {c.edge}).empty(), c.allowed)
        << c.edge.file << " -> " << c.edge.header;
  }
}

}  // namespace
