// The scripts of a writer-made level as the level's script load asks for
// them, in the assembler's text form (tools/scrasm): the three code
// scripts, the default set's state scripts and "animscripts/scripted", the
// level script, the species sets, AI types and traversal scripts. Every
// script label is an empty function unless given a body or removed, so a
// case states only what it changes. The code scripts name the
// "generic_human" anim tree, whose text the common zone carries
// (TestLevel_LoadCommonZone).
#pragma once

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct TestLevelContent;

class MapScriptsBuilder {
 public:
  // Label ids the load asks for.
  static constexpr int MAIN = 619;
  static constexpr int STATE_END = 320;
  static constexpr int SCRIPTED = 521;
  static constexpr int AITYPE_MAIN = 817;
  static constexpr int AITYPE_SPAWNER = 986;

  // The code scripts, the 21 default states (label 619) and
  // "animscripts/scripted" (label 521); the level script "maps/<level>"
  // (label 619) unless the level is an "mp/" one.
  explicit MapScriptsBuilder(std::string level);

  // A function under the label of the file (an existing one is replaced):
  // the lines (indented scrasm) run between the argument check and the
  // return.
  MapScriptsBuilder& label(const std::string& file, int label, const std::string& body = "");
  // A named function of the file, written whole (its own argument check and
  // return), for threads a test starts itself.
  MapScriptsBuilder& function(const std::string& file, const std::string& name, const std::string& text);
  MapScriptsBuilder& removeLabel(const std::string& file, int label);
  MapScriptsBuilder& removeFile(const std::string& file);
  // Shorthands: the level script's main; an AI type's three labels (its
  // spawn script with the body); the state scripts of a species set
  // ("dog", "civilian", "scriptable"); a traversal script.
  MapScriptsBuilder& levelMain(const std::string& body);
  MapScriptsBuilder& aiType(const std::string& type, const std::string& spawnBody = "");
  MapScriptsBuilder& speciesSet(const std::string& directory);
  MapScriptsBuilder& traversal(const std::string& name);
  // Leaves out the code scripts' reference to "generic_human".
  MapScriptsBuilder& withoutHumanTree();

  std::string source() const;
  // The text of the files not named in `skip` (a level's own files come
  // first; these complete its set).
  std::string sourceWithout(const std::vector<std::string>& skip) const;
  std::vector<std::string> fileNames() const;
  // The scripts into the level's content.
  void addTo(TestLevelContent* level) const;

  // The file names of a species set's state scripts ("animscripts/dog/dog_combat", ...).
  static std::vector<std::string> speciesScripts(const std::string& directory);
  // The default set's states in load order.
  static const std::vector<std::string>& defaultStates();

 private:
  struct File {
    std::string name;
    std::vector<std::pair<std::string, std::string>> functions;  // name, whole text
  };
  File& file(const std::string& name);
  std::vector<File> files_;
  bool humanTree_ = true;
};
