// What a program carries, read back with the rewriter's image reader and
// the engine's zip reader: what `morvane --show` prints, the manifest that
// asks for administrator rights, and what a program used as the engine of
// a new one passes on to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "builder/conversion.h"
#include "rewriter/exe_image.h"
#include "rewriter/insert_file_resource.h"

namespace builder {

// The level a manifest's requestedExecutionLevel element names
// ("asInvoker", "requireAdministrator", ...), or empty when it names none.
std::string ManifestExecutionLevel(const std::string& manifest);

// `manifest` with the level its requestedExecutionLevel names replaced by
// `level`, every other byte as it was; false when it names none.
bool WithExecutionLevel(const std::string& manifest, const std::string& level, std::string& changed);

// Orders replacing the program's manifest by the same one asking for
// administrator rights, under its id and language. Stops through FatalError
// when the program has no manifest naming an execution level.
std::vector<TOrder> AdministratorManifestOrders(const TResourceSection& section);

// A Windows program's image and resources, read and checked by the
// rewriter's reader; a signed program is read too. Stops through FatalError
// when the file is not a program that reader accepts.
class ProgramResources {
 public:
  explicit ProgramResources(const std::string& path);
  // One of the engines the builder carries, read where it lies in memory.
  explicit ProgramResources(const EngineImage& engine);
  ProgramResources(const ProgramResources&) = delete;
  ProgramResources& operator=(const ProgramResources&) = delete;

  const TExeImage& Image() const { return *image_; }
  // The resource of this type and id that comes first in a built section
  // (lowest language), or null; also null for a program without resources.
  const TResource* Find(const TResourceid& type, const TResourceid& id) const;
  const TResource* FirstOfType(const TResourceid& type) const;
  std::string Bytes(const TResource& resource) const;

 private:
  std::unique_ptr<TExeImage> image_;
};

// What the program at `path` carries, one `name: value` line each (a
// setting, an icon image or a version string a line of its own); false with
// why when it is not a program the builder made (no archive as RCDATA 1, or
// one the engine could not extract).
bool DescribeProgram(const std::string& path, std::string& text, std::string& why);

// A produced program (one carrying as RCDATA 1 an archive its engine
// extracts) at `path` used
// as the engine of a new one: the settings, version strings and
// administrator manifest it carries and `options` does not give again are
// added to `options` (its settings not at all with options.clearSettings);
// its icon and language table stay in the program by themselves. An icon or
// a version resource that is one of `ownEngines`' is the engine's, not the
// sender's: it is neither named nor merged with, as a program made from
// that engine would have it. `kept` names what the sender gave and is kept,
// empty when nothing. Any other program is an engine as it is: nothing is
// taken from it. Returns why the program's settings or version strings
// cannot be taken over, or empty.
std::string KeepFromProgram(const std::string& path, ProgramOptions& options, std::string& kept,
                            const std::vector<EngineImage>& ownEngines = {});

}  // namespace builder
