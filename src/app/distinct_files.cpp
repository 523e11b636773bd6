/*
 * Builds the list of files the settings name, each with its option and whether the run writes it,
 * then compares the list pair by pair and ends the run at the first pair that must not share a
 * file. Most pairs of inputs are let through before their names are compared. Two existing files
 * are compared by what the file system says of them, two names without a file yet by their paths
 * alone.
 */
#include "app/distinct_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/fatal.h"
#include "core/format.h"
#include "core/input_file.h"

namespace dendrix {

namespace {

namespace messages {
const char* const sameFile =
    "\n. Error: %s option '%s' and %s option '%s' are the same file; give each its own file.\n";
const char* const replicatesTwice =
    "\n. Error: --support_from names '%s' and '%s', which are the same file: its trees would be "
    "counted twice.\n";
}  // namespace messages

// Compared by address, not by text, in checkDistinctFiles: a role counts as a replicate-tree file
// because rolesOf gives it this very pointer.
const char* const supportFrom = "--support_from";

struct FileRole {
  const char* option;
  std::string name;
  bool written;
};

// The files the run will open, with the option that names each.
std::vector<FileRole> rolesOf(const Options* options) {
  std::vector<FileRole> roles;
  roles.push_back({"-i", options->inputDataName, false});
  if (options->method == Method::USER) roles.push_back({"-T", options->inputTopologyName, false});
  if (scoringDistances(options)) roles.push_back({"-S", options->inputScoringName, false});
  for (const std::string& name : options->supportFromNames)
    roles.push_back({supportFrom, name, false});
  // A run over a replicate range writes no tree file, so its tree name takes no part in the
  // comparison.
  if (!replicateRange(options)) roles.push_back({"-o", options->outputTreeName, true});
  roles.push_back({"-I", options->outputInfoName, true});
  if (options->writeMatrix) roles.push_back({"--output_matrix", options->outputMatrixName, true});
  if (options->bootstraps > 0 && !options->outputBootName.empty())
    roles.push_back({"--output_boot", options->outputBootName, true});
  return roles;
}

// Works on the text of the path, so the file need not exist: in /work, "out/../a.txt" becomes
// "/work/a.txt".
std::string normalisedPath(const std::string& name) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(name, error);
  if (error) return name;
  return path.lexically_normal().string();
}

bool sameFile(const FileRole& a, const FileRole& b) {
  struct stat first {
  }, second{};
  bool firstExists = stat(a.name.c_str(), &first) == 0;
  bool secondExists = stat(b.name.c_str(), &second) == 0;
  if (firstExists != secondExists) return false;
  if (!firstExists) return normalisedPath(a.name) == normalisedPath(b.name);
  // stat has followed symbolic links, so both describe the targets; once device and inode agree,
  // testing one of them for a regular file is enough.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino && S_ISREG(first.st_mode);
}

}  // namespace

void checkDistinctFiles(const Options* options) {
  const std::vector<FileRole> roles = rolesOf(options);
  for (std::size_t j = 1; j < roles.size(); ++j)
    for (std::size_t i = 0; i < j; ++i) {
      // Reading one file twice loses nothing, but standard input ("-") is
      // read once, and replicate trees read twice would count twice.
      const bool bothStandardInput =
          roles[i].name == standardInputName && roles[j].name == standardInputName;
      const bool replicates = roles[i].option == supportFrom && roles[j].option == supportFrom;
      if (!roles[i].written && !roles[j].written && !bothStandardInput && !replicates) continue;
      // The empty names are sorted out first, so sameFile is not asked about them.
      if (roles[i].name.empty() || roles[j].name.empty() || !sameFile(roles[i], roles[j])) continue;
      if (replicates)
        Fatal(strFormat(messages::replicatesTwice, roles[i].name.c_str(), roles[j].name.c_str()));
      Fatal(strFormat(messages::sameFile, roles[i].option, roles[i].name.c_str(), roles[j].option,
                      roles[j].name.c_str()));
    }
}

}  // namespace dendrix
