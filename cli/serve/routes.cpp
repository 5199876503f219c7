/*
 * Keeps the station's routes as a table in the order they were added, and answers a request from
 * the first row whose path matches exactly, once that row's guard is satisfied; small helpers
 * build text replies and read query values.
 */
#include "cli/serve/routes.h"

#include "cli/serve/bearer_token.h"

namespace kqcli::serve {

void Routes::Add(std::string path, Guard guard, Answer answer) {
  routes_.push_back({std::move(path), guard, std::move(answer)});
}

Reply Routes::Handle(const Asked& asked) const {
  for (const Route& route : routes_) {
    if (route.path != asked.path) continue;
    // An empty token leaves every route open, whatever its guard.
    const bool guarded =
        !token_.empty() && (route.guard == Guard::Token || (route.guard == Guard::Metrics && !openMetrics_));
    if (guarded && !CarriesToken(asked.authorization, token_)) {
      Reply reply = TextReply(401, "this station asks for its token: Authorization: Bearer TOKEN\n");
      reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"kq-flash station\"");
      return reply;
    }
    return route.answer(asked.query);
  }
  return TextReply(404, "not found\n");
}

Reply TextReply(int status, const std::string& text) {
  Reply reply;
  reply.status = status;
  reply.type = "text/plain; charset=utf-8";
  reply.body = text;
  return reply;
}

// Takes the first match, undecoded: "limit=5&limit=9" gives "5". A bare "limit" gives an empty
// value and true; where the name is missing, value keeps what it held.
bool QueryValue(const std::string& query, const std::string& name, std::string& value) {
  for (size_t start = 0; start <= query.size();) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      value = equals == std::string::npos ? "" : pair.substr(equals + 1);
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace kqcli::serve
