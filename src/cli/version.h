// The version text: fixed at build time, or made from the build's metadata
// (recorded from git when the build was configured) when left empty.
#pragma once

#include <string>
#include <string_view>

namespace inkfold::cli {

struct BuildInfo {
  bool present = false;   // any metadata recorded at all
  std::string version;    // the build's own version, e.g. from a package
  std::string revision;   // source-control revision
  bool modified = false;  // the working tree had uncommitted changes
};

// version when not empty; otherwise "unknown" without metadata, the build's
// own version unless empty or "(devel)", "dev-" + the revision's first 12
// characters (+ "-dirty"), or "dev".
std::string versionFrom(std::string_view version, const BuildInfo& info);

// The version of this binary.
std::string versionString();

}  // namespace inkfold::cli
