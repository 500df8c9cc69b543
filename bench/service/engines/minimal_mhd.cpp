// The least a libmicrohttpd server does to answer GET with a fixed body: the engine alone, with
// the service's own thread set-up, for comparing engines. Usage: minimal_mhd BODY_BYTES THREADS
#include <cstdio>
#include <cstdlib>
#include <microhttpd.h>
#include <string>
#include <unistd.h>

namespace {

std::string g_body;

MHD_Result answer(void *, MHD_Connection *connection, const char *, const char *, const char *, const char *,
                  size_t *, void **request)
{
    // Answered on the second call, once the library knows the request is complete: an answer
    // queued on the first would make it close the connection.
    static int seen;
    if (!*request) {
        *request = &seen;
        return MHD_YES;
    }
    MHD_Response *response = MHD_create_response_from_buffer(g_body.size(), const_cast<char *>(g_body.data()),
                                                             MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json; charset=utf-8");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    g_body.assign(size_t(std::atoi(argv[1])), 'x');
    MHD_Daemon *daemon =
        MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC | MHD_USE_TURBO, 0, nullptr, nullptr,
                         &answer, nullptr, MHD_OPTION_THREAD_POOL_SIZE, unsigned(std::atoi(argv[2])),
                         MHD_OPTION_CONNECTION_LIMIT, 4096u, MHD_OPTION_END);
    if (!daemon)
        return 1;
    std::printf("%u\n", unsigned(MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port));
    std::fflush(stdout);
    pause();
    MHD_stop_daemon(daemon);
    return 0;
}
