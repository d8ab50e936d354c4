// One connection from start to end: read the request, check its signature
// when the route needs one, route it, run the handler and write one reply.
#pragma once

#include <span>
#include <string_view>

#include "common/embedded_files.hpp"
#include "common/error.hpp"
#include "server/auth.hpp"
#include "server/stream.hpp"

namespace velloric::server {

// Fails only when the request could not be read or the reply not written;
// every request read whole is answered, whatever its status.
Result<void> handle_connection(Stream& stream, ApiAuth& auth);
// The same, serving the Web IDE from `webapp` (the tests' entry).
Result<void> handle_connection(Stream& stream, ApiAuth& auth, std::span<const EmbeddedFileData> webapp);

// Everything after reading: the signature check, routing, the handler and
// exactly one reply (status and headers only for HEAD). Fails only when
// the reply could not be written.
Result<void> answer_request(const HttpRequest& request, Stream& stream, ApiAuth& auth,
                            std::span<const EmbeddedFileData> webapp);

// GET "/webapp", "/webapp/" and "/webapp/<asset>" from the embedded files.
Result<void> serve_webapp(Stream& stream, std::string_view route, std::span<const EmbeddedFileData> webapp);

}  // namespace velloric::server
