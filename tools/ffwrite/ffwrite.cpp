// ffwrite [options] DESCRIPTION OUTPUT: writes a fast file from a small
// text description of its assets.
//
// Options (override the description): --compression MODE (zlib, stored,
// blocks-zlib, blocks-lz4), --sign KEY (RSA private key, DER), --signed-name
// NAME, --straddle, --zone NAME, --block-size N.
//
// Description lines ('#' starts a comment; paths are relative to the
// description's folder):
//   zone NAME                        the zone name (default: OUTPUT's stem)
//   compression MODE | sign KEY | straddle | blocksize N
//   alias                            later assets keep alias slots
//   rawfile NAME FILE                a raw file with the file's bytes
//   rawtext NAME TEXT...             a raw file with the text (\n \t \\)
//   stringtable NAME CSVFILE         a string table from a CSV file
//   stringtable NAME                 ... or from the rows that follow,
//     row CELL,CELL,...              one "row" line each,
//   end                              up to "end"
//   scriptfile NAME SOURCE [PROGRAM] a script file (program bytes optional)
//   netconststrings NAME TEXT...     network constant strings
//   asset TYPE NAME { MEMBERS }      any asset type a record describes, in
//                                    the text form of ff_text_records.h
//                                    (the braces may span lines)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ff_text_records.h"
#include "ff_zone.h"

namespace {

namespace fs = std::filesystem;

struct Failure {
  std::string message;
};

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path.string()};
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

// One CSV line: cells split at commas, "quoted" cells may hold commas and
// doubled quotes.
std::vector<std::string> csvCells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else if (c != '\r') {
      cells.back() += c;
    }
  }
  return cells;
}

std::vector<std::vector<std::string>> readCsv(const fs::path& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line != "\r") rows.push_back(csvCells(line));
  return rows;
}

std::string restOf(const std::string& line, size_t words) {
  size_t at = 0;
  for (size_t w = 0; w < words; ++w) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    if (at == std::string::npos) return "";
  }
  at = line.find_first_not_of(" \t", at);
  return at == std::string::npos ? "" : line.substr(at);
}

struct Settings {
  std::string zone;
  FFWriteOptions options;
  bool compressionSet = false;
  std::string signKey;
  bool straddle = false;
  uint32_t blockSize = 0;
};

// The text from the first '{' of `first` to its matching '}', reading
// more lines as needed (braces inside texts and comments do not count).
std::string bracedText(const std::string& first, std::istream& in, int* lineNo) {
  std::string text;
  int depth = 0;
  bool started = false, quoted = false;
  std::string line = first.substr(std::min(first.find('{'), first.size()));
  for (;;) {
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        if (c == '\\' && i + 1 < line.size()) {
          text += c;
          text += line[++i];
          continue;
        }
        if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '#') {
        break;
      } else if (c == '{') {
        ++depth;
        started = true;
      } else if (c == '}') {
        --depth;
      }
      text += c;
      if (started && depth == 0) return text;
    }
    text += '\n';
    if (!std::getline(in, line)) throw Failure{"line " + std::to_string(*lineNo) + ": '{' without '}'"};
    ++*lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
}

void parse(const fs::path& path, FFZone& zone, Settings& settings) {
  std::ifstream in(path);
  if (!in) throw Failure{"cannot read " + path.string()};
  const fs::path folder = path.parent_path();
  FFTextRecords records(zone, folder.empty() ? "." : folder.string());
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    throw Failure{path.string() + ":" + std::to_string(lineNo) + ": " + what};
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word, name;
    words >> word;
    if (word.empty() || word[0] == '#') continue;
    if (word == "zone" || word == "compression" || word == "sign" || word == "blocksize") {
      std::string value;
      words >> value;
      if (value.empty()) fail(word + " needs a value");
      if (word == "zone") {
        if (settings.zone.empty()) settings.zone = value;
      } else if (word == "compression") {
        FFCompression c;
        if (!FF_ParseCompression(value, &c)) fail("unknown compression " + value);
        if (!settings.compressionSet) settings.options.compression = c;
      } else if (word == "sign") {
        if (settings.signKey.empty()) settings.signKey = (folder / value).string();
      } else {
        settings.blockSize = static_cast<uint32_t>(std::stoul(value));
      }
      continue;
    }
    if (word == "straddle") {
      settings.straddle = true;
      continue;
    }
    if (word == "alias") {
      zone.setAlias(true);
      continue;
    }
    words >> name;
    if (name.empty()) fail(word + " needs an asset name");
    if (word == "rawfile") {
      std::string file;
      words >> file;
      const std::vector<uint8_t> bytes = readFile(folder / file);
      zone.addRawFile(name, std::string(bytes.begin(), bytes.end()));
    } else if (word == "rawtext") {
      zone.addRawFile(name, unescape(restOf(line, 2)));
    } else if (word == "stringtable") {
      std::string file;
      words >> file;
      if (!file.empty()) {
        zone.addStringTable(name, readCsv(folder / file));
        continue;
      }
      std::vector<std::vector<std::string>> rows;
      while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream rowWords(line);
        std::string first;
        rowWords >> first;
        if (first == "end") break;
        if (first != "row") fail("a string table's rows begin with \"row\"");
        rows.push_back(csvCells(restOf(line, 1)));
      }
      zone.addStringTable(name, rows);
    } else if (word == "scriptfile") {
      std::string source, program;
      words >> source >> program;
      if (source.empty()) fail("scriptfile NAME SOURCE [PROGRAM]");
      const std::vector<uint8_t> text = readFile(folder / source);
      zone.addScriptFile(name, std::string(text.begin(), text.end()),
                         program.empty() ? std::vector<uint8_t>() : readFile(folder / program));
    } else if (word == "asset") {
      // "asset TYPE NAME { ... }": the type is the word read as a name.
      std::string assetName;
      words >> assetName;
      if (assetName.empty() || assetName[0] == '{' || line.find('{') == std::string::npos)
        fail("asset TYPE NAME { MEMBERS }");
      const int first = lineNo;
      const std::string body = bracedText(line, in, &lineNo);
      try {
        records.addAsset(name, assetName, body, first);
      } catch (const FFWriteError& e) {
        throw Failure{path.string() + ": " + e.what()};
      }
    } else if (word == "netconststrings") {
      std::vector<std::string> strings;
      std::string s;
      while (words >> s) strings.push_back(s);
      zone.addNetConstStrings(name, strings);
    } else {
      fail("unknown line \"" + word + "\"");
    }
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: ffwrite [--compression MODE] [--sign KEY] [--signed-name NAME] [--straddle] [--zone NAME]\n"
               "               [--block-size N] DESCRIPTION OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--compression") {
      if (!FF_ParseCompression(value(), &settings.options.compression)) return usage();
      settings.compressionSet = true;
    } else if (a == "--sign") {
      settings.signKey = value();
    } else if (a == "--signed-name") {
      settings.options.signedName = value();
    } else if (a == "--straddle") {
      settings.straddle = true;
    } else if (a == "--zone") {
      settings.zone = value();
    } else if (a == "--block-size") {
      settings.blockSize = static_cast<uint32_t>(std::stoul(value()));
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage();
  try {
    const fs::path output = files[1];
    FFZone zone("");
    parse(files[0], zone, settings);
    if (settings.zone.empty()) settings.zone = output.stem().string();
    settings.options.straddle = settings.straddle;
    if (settings.blockSize) settings.options.blockSize = settings.blockSize;
    if (!settings.signKey.empty()) settings.options.signingKey = readFile(settings.signKey);
    const std::vector<uint8_t> file = zone.writer().finish(settings.zone, settings.options);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) throw Failure{"cannot write " + output.string()};
  } catch (const Failure& f) {
    std::fprintf(stderr, "ffwrite: %s\n", f.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ffwrite: %s\n", e.what());
    return 1;
  }
  return 0;
}
