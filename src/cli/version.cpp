/*
 * Chooses the version text by falling through sources in a fixed order; versionString gathers the
 * build constants and versionFrom decides.
 */
#include "cli/version.h"

#include "cli/build_info.h"

namespace inkfold::cli {

std::string versionFrom(std::string_view version, const BuildInfo& info) {
  if (!version.empty()) return std::string(version);
  if (!info.present) return "unknown";
  if (!info.version.empty() && info.version != "(devel)") return info.version;
  if (!info.revision.empty()) {
    // A revision shorter than 12 characters is used whole.
    std::string v = "dev-" + info.revision.substr(0, 12);
    if (info.modified) v += "-dirty";
    return v;
  }
  return "dev";
}

std::string versionString() {
  BuildInfo info;
  info.version = kBuildVersion;
  info.revision = kBuildRevision;
  info.modified = kBuildModified;
  // The modified flag alone does not count as metadata.
  info.present = !info.version.empty() || !info.revision.empty();
  return versionFrom(kVersion, info);
}

}  // namespace inkfold::cli
