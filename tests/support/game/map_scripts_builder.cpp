// Script text of a writer-made level's script sets.
#include "map_scripts_builder.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "level_writer.h"

namespace {

// Taking unsigned char keeps std::tolower defined for bytes above 127, which a signed char would
// pass as negative values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Adds the body's last newline only when it is missing, so a body with or without one gives the
// same text, and an empty body leaves no blank line before the return.
std::string labelText(int label, const std::string& body) {
  return "func " + std::to_string(label) + "\n  CheckArgumentCount\n" + body + (body.empty() || body.back() == '\n' ? "" : "\n") +
         "  ReturnNothing\n";
}

const std::map<std::string, std::vector<std::string>>& speciesTable() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"dog",
       {"dog_combat", "dog_cover_arrival", "dog_death", "dog_init", "dog_pain", "dog_move", "dog_scripted",
        "dog_stop", "dog_flashed", "dog_reactions"}},
      {"civilian",
       {"civilian_combat", "civilian_cover_arrival", "civilian_cover_crouch", "civilian_cover_prone",
        "civilian_cover_stand", "civilian_cover_left", "civilian_cover_right", "civilian_death",
        "civilian_grenade_response", "civilian_init", "civilian_pain", "civilian_move", "civilian_scripted",
        "civilian_stop", "civilian_flashed", "civilian_reactions"}},
      {"scriptable",
       {"scriptable_combat", "scriptable_death", "scriptable_init", "scriptable_pain", "scriptable_move",
        "scriptable_scripted", "scriptable_stop", "scriptable_flashed", "scriptable_reactions"}},
  };
  return table;
}

}  // namespace

const std::vector<std::string>& MapScriptsBuilder::defaultStates() {
  static const std::vector<std::string> states = {
      "combat", "cover_arrival", "cover_crouch", "cover_left", "cover_prone", "cover_right", "cover_stand",
      "cover_multi", "cover_swim_left", "cover_swim_right", "cover_swim_up", "death", "grenade_return_throw",
      "init", "pain", "move", "scripted", "stop", "grenade_cower", "flashed", "reactions"};
  return states;
}

// The directory is both the table key and a path part: "dog" gives "animscripts/dog/dog_combat"
// first and keeps the table's order. An unknown directory throws instead of giving an empty list.
std::vector<std::string> MapScriptsBuilder::speciesScripts(const std::string& directory) {
  const auto it = speciesTable().find(directory);
  if (it == speciesTable().end()) throw std::invalid_argument("no species set " + directory);
  std::vector<std::string> out;
  for (const std::string& s : it->second) out.push_back("animscripts/" + directory + "/" + s);
  return out;
}

MapScriptsBuilder::MapScriptsBuilder(std::string level) {
  label("1341", MAIN);
  label("1342", 522);
  // Same file as the line before: a second id adds a function to it, so "1342" ends up with two.
  label("1342", 221);
  label("1343", 184);
  for (const std::string& state : defaultStates()) label("animscripts/" + state, MAIN);
  label("animscripts/scripted", SCRIPTED);
  // Lower case serves the prefix test alone, so "MP/x" counts as an mp level too, while the
  // script's file name keeps the caller's spelling.
  const std::string lowered = lower(level);
  if (lowered.rfind("mp/", 0) != 0 && lowered.rfind("mp\\", 0) != 0) label("maps/" + level, MAIN);
}

// Finds or creates. New files go to the end, which fixes the order of source(). The reference
// points into files_, so it must not be held across a call that may add another file.
MapScriptsBuilder::File& MapScriptsBuilder::file(const std::string& name) {
  for (File& f : files_)
    if (f.name == name) return f;
  files_.push_back(File{name, {}});
  return files_.back();
}

MapScriptsBuilder& MapScriptsBuilder::function(const std::string& fileName, const std::string& name,
                                               const std::string& text) {
  File& f = file(fileName);
  for (auto& [n, t] : f.functions)
    if (n == name) {
      // Replacing in place keeps the function's position. The name is just the key here; the
      // "func" line written out comes from the text.
      t = text;
      return *this;
    }
  f.functions.emplace_back(name, text);
  return *this;
}

MapScriptsBuilder& MapScriptsBuilder::label(const std::string& fileName, int id, const std::string& body) {
  return function(fileName, std::to_string(id), labelText(id, body));
}

// Goes through file(), so the file stays in the set (or enters it) even when no label is left;
// sourceWithout then writes it with a placeholder function. removeFile takes it out altogether.
MapScriptsBuilder& MapScriptsBuilder::removeLabel(const std::string& fileName, int id) {
  File& f = file(fileName);
  std::erase_if(f.functions, [&](const auto& fn) { return fn.first == std::to_string(id); });
  return *this;
}

MapScriptsBuilder& MapScriptsBuilder::removeFile(const std::string& fileName) {
  std::erase_if(files_, [&](const File& f) { return f.name == fileName; });
  return *this;
}

// The first file under "maps/" is taken as the level script. With none there, as after removeFile,
// this throws too. Passing f.name on by reference holds because the file exists, so label() does
// not grow files_.
MapScriptsBuilder& MapScriptsBuilder::levelMain(const std::string& body) {
  for (File& f : files_)
    if (f.name.rfind("maps/", 0) == 0) return label(f.name, MAIN, body);
  throw std::logic_error("an mp/ level has no level script");
}

// Sets all three labels each time, so a second call for the same type also puts the other two back
// to empty functions.
MapScriptsBuilder& MapScriptsBuilder::aiType(const std::string& type, const std::string& spawnBody) {
  const std::string name = "aitype/" + type;
  label(name, MAIN, spawnBody);
  label(name, AITYPE_MAIN);
  return label(name, AITYPE_SPAWNER);
}

MapScriptsBuilder& MapScriptsBuilder::speciesSet(const std::string& directory) {
  for (const std::string& s : speciesScripts(directory)) label(s, MAIN);
  return *this;
}

MapScriptsBuilder& MapScriptsBuilder::traversal(const std::string& name) {
  return label("animscripts/traverse/" + name, MAIN);
}

MapScriptsBuilder& MapScriptsBuilder::withoutHumanTree() {
  humanTree_ = false;
  return *this;
}

std::string MapScriptsBuilder::source() const { return sourceWithout({}); }

std::vector<std::string> MapScriptsBuilder::fileNames() const {
  std::vector<std::string> names;
  for (const File& f : files_) names.push_back(f.name);
  return names;
}

// Names in `skip` must match exactly, case included. Skipping "1341" drops the anim tree function
// with it, since that is written as part of this file.
std::string MapScriptsBuilder::sourceWithout(const std::vector<std::string>& skip) const {
  std::string s;
  for (const File& f : files_) {
    if (std::find(skip.begin(), skip.end(), f.name) != skip.end()) continue;
    s += "file " + f.name + "\n";
    // Texts are joined as they stand, so one passed to function() has to end in a newline, or the
    // next "func" or "file" line would run into it.
    for (const auto& fn : f.functions) s += fn.second;
    // A script that exists without any of the labels asked for.
    if (f.functions.empty()) s += "func unlabelled\n  CheckArgumentCount\n  ReturnNothing\n";
    // Linking the first code script registers the tree the actors use
    // (under a fixed name: the standard set gives no text a canonical id).
    if (f.name == "1341" && humanTree_)
      s += "func 1\n  CheckArgumentCount\n  PushAnimTreeIndex \"generic_human\"\n  ReturnValue\n";
  }
  return s;
}

// Appends to scripts already there, whose last line must end in a newline. With completeScripts
// on, the zone writer finds these files by their "file" lines and does not add its own versions.
void MapScriptsBuilder::addTo(TestLevelContent* level) const { level->scripts += source(); }
