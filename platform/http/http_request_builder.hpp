#pragma once
// A request as Beast parsed it, turned into the web layer's request object.
#include <string>

#include "platform/http/http_app_request.hpp"
#include "platform/http/http_request_body.hpp"

namespace platform::http {

// Fills ARequest from AMessage (its body is moved). Returns false when the request carries an
// "Authorization" header that no authentication handler took and whose scheme is not Basic:
// such a request is answered 401 and never reaches the handler.
bool BuildRequest(THTTPAppRequest& ARequest, TRequestMessage&& AMessage, const std::string& ARemoteAddr,
                  const TParseAuthenticationEvent& AOnParseAuthentication);

} // namespace platform::http
