// Where the studio API lives, and the HTTP clients that talk to it.
#pragma once

#include <QString>

#include <optional>

#include "platform/http/http_client.h"

namespace solv::services {

// The studio origin (scheme, host, optional port; no trailing slash) from the deployment
// settings, unless a test has pointed the process elsewhere.
[[nodiscard]] QString studioApiOrigin();

// For tests only: every client made afterwards talks to `origin` ("http://127.0.0.1:<port>");
// an empty text goes back to the deployment setting.
void setStudioApiOriginOverride(const QString& origin);

// The catalogue's client: origin + "/api/studio/" (request paths are relative, "catalog/..."),
// connect 5 s, receive 20 s, JSON accepted, the catalogue page's size limit and total deadline.
[[nodiscard]] http::HttpClientOptions catalogStudioClientOptions();
[[nodiscard]] http::HttpClient catalogStudioClient();

// The document mirror's client: origin + "/api/studio" (request paths begin with "/"), connect
// 4 s, receive 5 s, no default headers, the settings read's size limit and total deadline.
[[nodiscard]] http::HttpClientOptions documentMirrorClientOptions();

// "/v1/documents/" + each segment of the document path percent-encoded on its own. None for a
// path with an empty, "." or ".." segment, which would not name one document.
[[nodiscard]] std::optional<QString> documentRequestPath(const QString& documentPath);

}  // namespace solv::services
