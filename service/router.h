#pragma once

#include "httprequest.h"
#include "httpresponse.h"

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace tavlo::service {

// Maps a path and method to its handler; paths match whole fixed patterns, so nothing else
// reaches a handler. Unknown paths answer 404, other methods on a known path 405 with Allow.
class Router
{
public:
    using Captures = std::smatch;
    using Handler = std::function<void(const HttpRequest &, HttpResponse &, const Captures &)>;

    void add(const char *pattern, std::vector<std::pair<std::string, Handler>> methods);
    void dispatch(const HttpRequest &req, HttpResponse &res) const;

private:
    struct Route
    {
        // The pattern's literal start, checked before the regular expression runs.
        std::string prefix;
        std::regex pattern;
        std::vector<std::pair<std::string, Handler>> methods;
    };
    std::vector<Route> m_routes;
};

} // namespace tavlo::service
