// The Web IDE's file table of a program built without the WebAssembly module
// (what the build embeds from an empty folder). Linked ahead of the server
// library, it stands in for the generated table there, which is then never
// pulled from the archive.
#include "server/webapp_files.hpp"

namespace velloric::server {

std::span<const EmbeddedFileData> webapp_files() { return {}; }

}  // namespace velloric::server
